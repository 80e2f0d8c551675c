#include "trace/src/quantize/denoise.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <span>
#include <utility>

#include "geom/src/equal_run.h"
#include "geom/src/large_pages.h"
#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
// Pixels per band of rows labelled on one worker.
constexpr size_t PIXELS_PER_BAND = size_t{1} << 14;

// An allocator that leaves new elements unset: the region map is written
// once by the workers, each on its own rows, so a first sweep of zeros on one
// thread would only cost time.
template <class T>
struct Unset : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <class U>
    Unset(const Unset<U>&) {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};

// Per region, in arrays sized once: the pixel count (0 once merged away), the
// first pixel in scan order and the union-find parent. A region's label is the
// label of its first pixel, which stays unchanged until the write-back.
struct Regions {
    std::vector<uint32_t, Unset<uint32_t>> region_of;
    std::vector<uint32_t> size;
    std::vector<uint32_t> head;
    std::vector<uint32_t> parent;

    uint32_t root(uint32_t r) {
        while (parent[r] != r) {
            parent[r] = parent[parent[r]];  // path halving
            r = parent[r];
        }
        return r;
    }

    void join(uint32_t from, uint32_t to) {
        size[to] += size[from];
        size[from] = 0;
        parent[from] = to;
    }
};

template <class Fn>
void for_neighbours(uint32_t p, size_t width, size_t count, Fn&& fn) {
    size_t x = p % width;
    if (x > 0)
        fn(p - 1);
    if (x + 1 < width)
        fn(p + 1);
    if (p >= width)
        fn(static_cast<uint32_t>(p - width));
    if (p + width < count)
        fn(static_cast<uint32_t>(p + width));
}

// Sorted by region, equal regions summed.
void compact(std::vector<std::pair<uint32_t, uint64_t>>& contacts) {
    std::sort(contacts.begin(), contacts.end());
    size_t out = 0;
    for (size_t i = 0; i < contacts.size(); ++i) {
        if (out > 0 && contacts[out - 1].first == contacts[i].first) {
            contacts[out - 1].second += contacts[i].second;
        } else {
            contacts[out++] = contacts[i];
        }
    }
    contacts.resize(out);
}

// Regions of a band of rows, numbered on their own: the union-find parents of the
// provisional numbers, and per number its opening pixel and its pixel count.
struct Band {
    size_t first_row = 0;
    std::vector<uint32_t> parent;
    std::vector<uint32_t> opened_at;
    std::vector<uint32_t> pixels;
    uint32_t offset = 0;  // of its numbers among all bands'
};

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

// A row's stretch of one label: columns [begin, end) and a number of its region.
struct Run {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t number = 0;
    uint16_t label = 0;
};

// The number of a run in a band: the root of the runs above it of its label,
// joined under the smallest, or a new number when there is none.
uint32_t number_run(Band& band, const std::vector<Run>& above, size_t& first_above, size_t begin,
                    size_t end, uint16_t label, uint32_t opening_pixel) {
    while (first_above < above.size() && above[first_above].end <= begin) {
        ++first_above;
    }
    uint32_t r = NONE;
    for (size_t j = first_above; j < above.size() && above[j].begin < end; ++j) {
        if (above[j].label != label) {
            continue;
        }
        const uint32_t a = find_root(band.parent, above[j].number);
        if (r == NONE || a == r) {
            r = a;
        } else if (a < r) {
            band.parent[r] = a;
            r = a;
        } else {
            band.parent[a] = r;
        }
    }
    if (r == NONE) {
        r = static_cast<uint32_t>(band.parent.size());
        band.parent.push_back(r);
        band.opened_at.push_back(opening_pixel);
        band.pixels.push_back(0);
    }
    return r;
}

// Rows first_row … last_row − 1 labelled as if the band were the whole map,
// a run of one label at a time. A run opens a number when no run of its label
// touches it from above, so the first pixel of a region opens the smallest
// number of its region, and unions keep the smaller number as root.
Band label_band(const LabelMap& labels, size_t width, size_t first_row, size_t last_row,
                std::vector<uint32_t, Unset<uint32_t>>& region_of) {
    Band band;
    band.first_row = first_row;
    std::vector<Run> above;
    std::vector<Run> here;
    for (size_t y = first_row; y < last_row; ++y) {
        const uint16_t* row = labels.data() + y * width;
        uint32_t* out = region_of.data() + y * width;
        here.clear();
        size_t first_above = 0;
        for (size_t x = 0; x < width;) {
            const size_t end = geom::equal_run_end(row, x, width);
            const uint16_t label = row[x];
            uint32_t r = NONE;
            if (label != NO_LABEL) {
                r = number_run(band, above, first_above, x, end, label,
                               static_cast<uint32_t>(y * width + x));
                band.pixels[r] += static_cast<uint32_t>(end - x);
                here.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(end), r, label});
            }
            geom::fill_run(out, x, end, r);
            x = end;
        }
        std::swap(above, here);
    }
    return band;
}

// A band's numbers in [begin, end) of the region map replaced by their final
// numbers, a stretch of one number at a time.
void renumber_band(uint32_t* region_of, size_t begin, size_t end, const uint32_t* final_number) {
    for (size_t p = begin; p < end;) {
        const uint32_t r = region_of[p];
        const size_t q = geom::equal_run_end(region_of, p, end);
        if (r != NONE) {
            geom::fill_run(region_of, p, q, final_number[r]);
        }
        p = q;
    }
}

// Regions numbered in scan order of their first pixel, with their sizes and
// first pixels. Bands of rows are labelled on the workers, then joined where
// a band's first row meets the row above; the bands' numbers follow one
// another in scan order, so the roots in ascending order are the regions in
// the order of their first pixels, whatever the number of bands.
void number_regions(const LabelMap& labels, size_t width, size_t height, size_t threads,
                    Regions& rg) {
    const size_t count = width * height;
    rg.region_of.reserve(count);
    geom::advise_large_pages(rg.region_of.data(), count * sizeof(uint32_t));
    rg.region_of.resize(count);
    const size_t grain = std::max<size_t>(1, PIXELS_PER_BAND / width);
    std::vector<Band> bands =
        parallel_ranges(threads, height, grain, [&](size_t first, size_t last) {
            return label_band(labels, width, first, last, rg.region_of);
        });
    std::vector<uint32_t> parent;
    std::vector<uint32_t> opened_at;
    std::vector<uint32_t> pixels;
    for (Band& b : bands) {
        b.offset = static_cast<uint32_t>(parent.size());
        for (uint32_t a : b.parent) {
            parent.push_back(a + b.offset);
        }
        opened_at.insert(opened_at.end(), b.opened_at.begin(), b.opened_at.end());
        pixels.insert(pixels.end(), b.pixels.begin(), b.pixels.end());
        b = Band{b.first_row, {}, {}, {}, b.offset};
    }
    for (size_t k = 1; k < bands.size(); ++k) {
        const size_t row = bands[k].first_row * width;
        for (size_t p = row; p < row + width; ++p) {
            if (labels[p] == NO_LABEL || labels[p] != labels[p - width]) {
                continue;
            }
            uint32_t a = find_root(parent, rg.region_of[p - width] + bands[k - 1].offset);
            uint32_t b = find_root(parent, rg.region_of[p] + bands[k].offset);
            if (a > b) {
                std::swap(a, b);
            }
            parent[b] = a;
        }
    }
    // A non-root's parent is smaller, so it has its final number already.
    uint32_t regions = 0;
    for (uint32_t a = 0; a < parent.size(); ++a) {
        parent[a] = parent[a] == a ? regions++ : parent[parent[a]];
    }
    rg.size.assign(regions, 0);
    rg.head.assign(regions, 0);
    for (uint32_t a = 0; a < parent.size(); ++a) {
        if (rg.size[parent[a]] == 0) {
            rg.head[parent[a]] = opened_at[a];  // the root, met first
        }
        rg.size[parent[a]] += pixels[a];
    }
    rg.parent.resize(regions);
    for (uint32_t r = 0; r < regions; ++r) {
        rg.parent[r] = r;
    }
    std::vector<size_t> first_rows;
    for (const Band& b : bands) {
        first_rows.push_back(b.first_row);
    }
    first_rows.push_back(height);
    std::vector<size_t> band_index(bands.size());
    for (size_t k = 0; k < bands.size(); ++k) {
        band_index[k] = k;
    }
    parallel_map_on(std::min(threads, available_parallelism()), std::span<const size_t>(band_index),
                    0, [&](const int&, const size_t& k) {
                        renumber_band(rg.region_of.data(), first_rows[k] * width,
                                      first_rows[k + 1] * width, parent.data() + bands[k].offset);
                        return true;
                    });
}

}  // namespace

void denoise_labels(LabelMap& labels, size_t width, size_t height, uint32_t min_size,
                    const std::vector<bool>& protected_labels, size_t threads) {
    if (width == 0 || height == 0 || min_size < 2 || height > SIZE_MAX / width) {
        return;
    }
    const size_t count = width * height;
    if (count != labels.size() || count > 4294967294u) {
        return;
    }
    Regions rg;
    number_regions(labels, width, height, threads, rg);
    const auto regions = static_cast<uint32_t>(rg.size.size());
    std::vector<uint32_t> pending;
    auto label_of = [&](uint32_t r) { return labels[rg.head[r]]; };

    using Entry = std::pair<uint32_t, uint32_t>;  // (size, region)
    // Every step pops one entry and pushes at most one, so the heap never
    // outgrows its first filling.
    std::vector<Entry> specks;
    for (uint32_t r = 0; r < regions; ++r) {
        if (rg.size[r] < min_size) {
            specks.push_back({rg.size[r], r});
        }
    }
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue(std::greater<Entry>(),
                                                                              std::move(specks));

    std::vector<std::pair<uint32_t, uint64_t>> contacts;
    std::vector<bool> seen(queue.empty() ? 0 : count, false);
    std::vector<std::pair<uint16_t, uint64_t>> per_label;
    while (!queue.empty()) {
        // Plain copies: lambdas below capture r, which a structured binding
        // cannot be before C++20 in every compiler.
        const uint32_t size = queue.top().first;
        const uint32_t r = queue.top().second;
        queue.pop();
        if (rg.size[r] != size) {
            continue;  // stale: the region grew or was merged away
        }
        const uint16_t speck_label = label_of(r);
        if (size >= 4 && speck_label < protected_labels.size() && protected_labels[speck_label]) {
            continue;
        }
        // A merged region stays 4-connected, so its pixels are reached from
        // its first pixel through pixels of the same root.
        contacts.clear();
        size_t threshold = 4096;
        pending.assign(1, rg.head[r]);
        seen[rg.head[r]] = true;
        for (size_t k = 0; k < pending.size(); ++k) {
            for_neighbours(pending[k], width, count, [&](uint32_t q) {
                uint32_t nr = rg.region_of[q];
                if (nr == NONE) {
                    return;
                }
                uint32_t root = rg.root(nr);
                if (root != r) {
                    contacts.push_back({root, 1});
                } else if (!seen[q]) {
                    seen[q] = true;
                    pending.push_back(q);
                }
            });
            if (contacts.size() >= threshold) {
                compact(contacts);
                threshold = std::max(threshold, 2 * contacts.size());
            }
        }
        for (uint32_t p : pending) {
            seen[p] = false;
        }
        compact(contacts);
        if (contacts.empty()) {
            continue;  // touches only unlabelled pixels and the border
        }
        per_label.clear();
        for (const auto& [root, n] : contacts) {
            uint16_t l = label_of(root);
            auto it = std::find_if(per_label.begin(), per_label.end(),
                                   [&](const auto& e) { return e.first == l; });
            if (it == per_label.end()) {
                per_label.push_back({l, n});
            } else {
                it->second += n;
            }
        }
        uint16_t target_label = per_label[0].first;
        uint64_t best = per_label[0].second;
        for (const auto& [l, n] : per_label) {
            if (n > best || (n == best && l < target_label)) {
                target_label = l;
                best = n;
            }
        }
        uint32_t target = NONE;
        for (const auto& [root, n] : contacts) {
            if (label_of(root) != target_label) {
                continue;
            }
            // contacts are in ascending region order: strictly larger wins
            if (target == NONE || rg.size[root] > rg.size[target]) {
                target = root;
            }
        }
        rg.join(r, target);
        for (const auto& [root, n] : contacts) {
            if (root != target && label_of(root) == target_label) {
                rg.join(root, target);
            }
        }
        if (rg.size[target] < min_size) {
            queue.push({rg.size[target], target});
        }
    }

    // Only regions merged into one of another label change: each is
    // rewritten by flooding it from its first pixel, the rest stays as it is.
    for (uint32_t r = 0; r < regions; ++r) {
        if (rg.parent[r] == r) {
            continue;
        }
        const uint16_t from = label_of(r);
        const uint16_t to = label_of(rg.root(r));
        if (from == to) {
            continue;
        }
        labels[rg.head[r]] = to;
        pending.assign(1, rg.head[r]);
        while (!pending.empty()) {
            const uint32_t p = pending.back();
            pending.pop_back();
            for_neighbours(p, width, count, [&](uint32_t q) {
                if (rg.region_of[q] == r && labels[q] == from) {
                    labels[q] = to;
                    pending.push_back(q);
                }
            });
        }
    }
}

}  // namespace trace
