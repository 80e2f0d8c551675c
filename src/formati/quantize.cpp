/*
 * Turns an RGBA image into a palette of at most 256 colours plus one index byte per pixel, for
 * GIF. Pixels with alpha below 128 all share one black entry appended after the colours. When the
 * opaque pixels have few enough distinct colours, exact_colours finds them with a small hash table
 * and each pixel keeps its exact colour. Otherwise median_cut builds a palette from a 5-bit
 * histogram by splitting boxes, then refines it with three k-means passes. Each pixel then takes
 * the nearest entry for its 6-bit cell, cached so each cell is searched once.
 */
#include "src/formati/quantize.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

namespace pelorin {

namespace {

// Alpha at or above this counts as opaque; everything below goes to the single transparent index.
constexpr uint8_t OPAQUE_FROM = 128;

// Packs r, g and b into 24 bits, so (10, 20, 30) gives 0x0A141E; alpha is left out.
uint32_t rgb_key(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// The distinct opaque colours in order of first appearance; false when
// there are more than `most`.
bool exact_colours(const RgbaImage& image, size_t most, std::vector<uint32_t>& colours,
                   bool& any_transparent) {
    // Open addressing over a table comfortably larger than `most`.
    constexpr size_t SLOTS = 1024;
    // Each slot holds a key or -1 for empty, and keys fit in 24 bits, so -1 never matches a
    // colour. The caller passes a `most` of 255 or 256, so the table never fills and probing
    // always ends.
    std::array<int64_t, SLOTS> slots;
    slots.fill(-1);
    any_transparent = false;
    const uint8_t* p = image.pixels.data();
    // Steps over whole RGBA pixels; `colours` is only appended to, so the caller hands it in
    // empty.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        if (p[i + 3] < OPAQUE_FROM) {
            any_transparent = true;
            continue;
        }
        uint32_t key = rgb_key(p + i);
        // Multiplicative hash: the 32-bit product wraps, and its top 10 bits pick one of the 1024
        // slots.
        size_t h = (key * 2654435761u) >> 22;
        // Linear probing until the key itself or an empty slot is found.
        while (slots[h] >= 0 && static_cast<uint32_t>(slots[h]) != key) {
            h = (h + 1) % SLOTS;
        }
        if (slots[h] < 0) {
            // A new colour beyond `most` ends the scan early: with most 256, the 257th distinct
            // colour returns false.
            if (colours.size() == most) {
                return false;
            }
            slots[h] = key;
            colours.push_back(key);
        }
    }
    return true;
}

struct Bin {
    uint32_t index;  // 5-bit r, g, b packed
    uint64_t count;
    uint64_t sum[3];
    // c = 0, 1 and 2 read red, green and blue from bits 10-14, 5-9 and 0-4; index 0x7FFF gives 31
    // for each.
    int channel(int c) const { return static_cast<int>((index >> (10 - 5 * c)) & 31); }
};

// A run [begin, end) of the bins vector, with its pixel count and the channel whose 5-bit span is
// widest.
struct Box {
    size_t begin;
    size_t end;
    uint64_t count;
    int longest;
    int extent;
};

// Sums the counts and finds each channel's min and max. longest is the first channel with the
// strictly widest span, so ties go to red, then green. A box whose bins all share one 5-bit colour
// keeps extent 0.
Box make_box(std::vector<Bin>& bins, size_t begin, size_t end) {
    Box box{begin, end, 0, 0, 0};
    int lo[3] = {31, 31, 31};
    int hi[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        box.count += bins[i].count;
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], bins[i].channel(c));
            hi[c] = std::max(hi[c], bins[i].channel(c));
        }
    }
    for (int c = 0; c < 3; ++c) {
        if (hi[c] - lo[c] > box.extent) {
            box.extent = hi[c] - lo[c];
            box.longest = c;
        }
    }
    return box;
}

int64_t distance2(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    int64_t d = 0;
    for (int c = 0; c < 3; ++c) {
        int64_t t = a[c] - b[c];
        d += t * t;
    }
    return d;
}

// Linear search for the smallest squared distance; a tie keeps the lower index, and an empty
// palette returns 0.
size_t nearest(const std::vector<std::array<int, 3>>& palette, const std::array<int, 3>& colour) {
    size_t best = 0;
    int64_t best_d = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < palette.size(); ++i) {
        int64_t d = distance2(palette[i], colour);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

std::vector<std::array<int, 3>> median_cut(const RgbaImage& image, size_t most) {
    // Histogram of 5-bit colours over a stride of the pixels.
    const size_t pixels = image.pixels.size() / 4;
    // Images over 65536 pixels sample every 10th pixel, to bound the time spent on the histogram.
    const size_t stride = pixels > (size_t{1} << 16) ? 10 : 1;
    // One bin per 5-bit colour, 32768 in all. The sums keep full 8-bit values, so the means are
    // not rounded to the cell.
    std::vector<Bin> table(32768);
    for (uint32_t i = 0; i < table.size(); ++i) {
        table[i] = Bin{i, 0, {0, 0, 0}};
    }
    const uint8_t* p = image.pixels.data();
    for (size_t i = 0; i < pixels; i += stride) {
        const uint8_t* q = p + i * 4;
        if (q[3] < OPAQUE_FROM) {
            continue;
        }
        Bin& b = table[((q[0] >> 3) << 10) | ((q[1] >> 3) << 5) | (q[2] >> 3)];
        b.count++;
        b.sum[0] += q[0];
        b.sum[1] += q[1];
        b.sum[2] += q[2];
    }
    std::vector<Bin> bins;
    for (const Bin& b : table) {
        if (b.count > 0) {
            bins.push_back(b);
        }
    }
    // Reached only when no sampled pixel is opaque; a single black entry keeps the palette
    // non-empty.
    if (bins.empty()) {
        return {{0, 0, 0}};
    }
    std::vector<Box> boxes{make_box(bins, 0, bins.size())};
    while (boxes.size() < most) {
        // Split the box with the most pixels times its longest extent.
        size_t pick = boxes.size();
        uint64_t best = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            uint64_t score = boxes[i].count * static_cast<uint64_t>(boxes[i].extent);
            // A single-bin box cannot be cut, and a box with extent 0 scores 0 and is never
            // picked, so the loop stops early once nothing can be split.
            if (boxes[i].end - boxes[i].begin > 1 && score > best) {
                best = score;
                pick = i;
            }
        }
        if (pick == boxes.size()) {
            break;
        }
        Box box = boxes[pick];
        int c = box.longest;
        // Orders the box's bins along its longest channel, with index breaking ties so the result
        // does not depend on the earlier order.
        std::sort(bins.begin() + box.begin, bins.begin() + box.end,
                  [c](const Bin& a, const Bin& b) {
                      return a.channel(c) != b.channel(c) ? a.channel(c) < b.channel(c)
                                                          : a.index < b.index;
                  });
        // Cuts after the first bin at which the running count reaches half, but always leaves at
        // least one bin on each side. Counts 1, 1, 8 give half 5, and the cut falls before the
        // last bin.
        uint64_t half = box.count / 2;
        uint64_t run = 0;
        size_t cut = box.begin + 1;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            run += bins[i].count;
            cut = i + 1;
            if (run >= half) {
                break;
            }
        }
        boxes[pick] = make_box(bins, box.begin, cut);
        boxes.push_back(make_box(bins, cut, box.end));
    }
    // Rounded integer mean. count is never zero here, because only bins with pixels are kept and
    // empty accumulators are skipped.
    auto mean = [](uint64_t sum, uint64_t count) {
        return static_cast<int>((sum + count / 2) / count);
    };
    std::vector<std::array<int, 3>> palette;
    for (const Box& box : boxes) {
        uint64_t s[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c) {
                s[c] += bins[i].sum[c];
            }
        }
        palette.push_back({mean(s[0], box.count), mean(s[1], box.count), mean(s[2], box.count)});
    }
    // A few k-means passes over the bins' mean colours.
    for (int pass = 0; pass < 3; ++pass) {
        // Per entry: the summed r, g, b and the pixel count of the bins assigned to it, so each
        // bin moves as one weighted unit.
        std::vector<std::array<uint64_t, 4>> acc(palette.size(), {0, 0, 0, 0});
        for (const Bin& b : bins) {
            std::array<int, 3> colour{mean(b.sum[0], b.count), mean(b.sum[1], b.count),
                                      mean(b.sum[2], b.count)};
            std::array<uint64_t, 4>& a = acc[nearest(palette, colour)];
            a[0] += b.sum[0];
            a[1] += b.sum[1];
            a[2] += b.sum[2];
            a[3] += b.count;
        }
        for (size_t i = 0; i < palette.size(); ++i) {
            // An entry that attracted no bin keeps its previous colour.
            if (acc[i][3] > 0) {
                palette[i] = {mean(acc[i][0], acc[i][3]), mean(acc[i][1], acc[i][3]),
                              mean(acc[i][2], acc[i][3])};
            }
        }
    }
    return palette;
}

}  // namespace

IndexedImage index_for_gif(const RgbaImage& image) {
    IndexedImage out;
    const size_t pixels = image.pixels.size() / 4;
    out.indices.resize(pixels);
    const uint8_t* p = image.pixels.data();
    bool any_transparent = false;
    // Stops at the first pixel below half opacity.
    for (size_t i = 0; i < pixels && !any_transparent; ++i) {
        any_transparent = p[i * 4 + 3] < OPAQUE_FROM;
    }
    // One index is held back for transparency when needed, so the colours plus the transparent
    // entry never exceed 256.
    const size_t most = any_transparent ? 255 : 256;
    std::vector<uint32_t> colours;
    bool transparent_seen = false;
    if (exact_colours(image, most, colours, transparent_seen)) {
        for (uint32_t key : colours) {
            out.palette.push_back(Rgb{static_cast<uint8_t>(key >> 16),
                                      static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
        }
        // Indices of colours sorted by key, so each pixel's colour is found by binary search while
        // the palette keeps first-appearance order.
        std::vector<uint32_t> sorted(colours.size());
        std::iota(sorted.begin(), sorted.end(), 0u);
        std::sort(sorted.begin(), sorted.end(),
                  [&](uint32_t a, uint32_t b) { return colours[a] < colours[b]; });
        // The transparent entry goes after the colours; with three opaque colours it is index 3.
        if (any_transparent) {
            out.transparent = static_cast<int>(out.palette.size());
            out.palette.push_back(Rgb{0, 0, 0});
        }
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* q = p + i * 4;
            if (q[3] < OPAQUE_FROM) {
                out.indices[i] = static_cast<uint8_t>(out.transparent);
                continue;
            }
            uint32_t key = rgb_key(q);
            // exact_colours recorded every opaque pixel's key, so lower_bound lands on that colour
            // and *it is its palette index.
            auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                       [&](uint32_t idx, uint32_t k) { return colours[idx] < k; });
            out.indices[i] = static_cast<uint8_t>(*it);
        }
        // Only an image with no pixels gets here with an empty palette.
        if (out.palette.empty()) {
            out.palette.push_back(Rgb{0, 0, 0});
        }
        return out;
    }
    std::vector<std::array<int, 3>> palette = median_cut(image, most);
    for (const auto& c : palette) {
        out.palette.push_back(Rgb{static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                                  static_cast<uint8_t>(c[2])});
    }
    if (any_transparent) {
        out.transparent = static_cast<int>(out.palette.size());
        out.palette.push_back(Rgb{0, 0, 0});
    }
    // Nearest entry per 6-bit colour cell, found when first needed.
    std::vector<int16_t> cache(size_t{1} << 18, -1);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* q = p + i * 4;
        if (q[3] < OPAQUE_FROM) {
            out.indices[i] = static_cast<uint8_t>(out.transparent);
            continue;
        }
        size_t cell = (static_cast<size_t>(q[0] >> 2) << 12) |
                      (static_cast<size_t>(q[1] >> 2) << 6) | static_cast<size_t>(q[2] >> 2);
        if (cache[cell] < 0) {
            // The cell's middle stands for all its pixels: red 201 is in cell 50, which covers
            // 200-203, and is searched at 202.
            std::array<int, 3> centre{(q[0] & ~3) + 2, (q[1] & ~3) + 2, (q[2] & ~3) + 2};
            cache[cell] = static_cast<int16_t>(nearest(palette, centre));
        }
        out.indices[i] = static_cast<uint8_t>(cache[cell]);
    }
    return out;
}

}  // namespace pelorin
