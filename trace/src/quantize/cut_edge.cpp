/*
 * Relabels pixels after quantization so that partly transparent rim pixels and blend pixels take
 * the label of a nearby solid neighbour whose colour explains theirs, then shrinks the palette to
 * match. reassign_edge_pixels converts the palette to Oklab once and sweeps label ranges on
 * workers with reassign_edge_range, which writes labels in place. relabel_blend_pixels first
 * collects the changes of each range from blend_pixel_changes and applies them only after every
 * decision is made. Both call compact_palette only when some label changed; it drops unused and
 * duplicate entries and remaps the labels.
 */
#include "trace/src/quantize/cut_edge.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

// Labels per range swept on one worker.
constexpr size_t LABELS_PER_RANGE = size_t{1} << 16;

// In grey mode every channel becomes the pixel's luma. For example (255, 0, 0) gives (299·255 +
// 500) / 1000 = 76, so the colour is {76, 76, 76}.
RgbF pixel_color(const uint8_t* p, bool grey) {
    if (grey) {
        double y = luma(p[0], p[1], p[2]);
        return {y, y, y};
    }
    return {double(p[0]), double(p[1]), double(p[2])};
}

// Requires i below the pixel count and a non-zero width. A side on the map border never counts as
// a transparent neighbour.
bool edge_pixel(const RgbaImage& image, size_t i) {
    const uint8_t* px = image.pixels.data();
    uint8_t a = px[i * 4 + 3];
    if (a < 128 || a == 255) {
        return false;
    }
    size_t w = image.width;
    size_t h = image.height;
    size_t x = i % w;
    size_t y = i / w;
    return (x > 0 && px[(i - 1) * 4 + 3] < 128) || (x + 1 < w && px[(i + 1) * 4 + 3] < 128) ||
           (y > 0 && px[(i - w) * 4 + 3] < 128) || (y + 1 < h && px[(i + w) * 4 + 3] < 128);
}

}  // namespace

// Projects p onto the segment from s0 (n scaled by alpha/510) to s1 (n), clamping t to [0, 1]. A
// match means a squared distance of at most 64. At alpha 255, f is 0.5, so the segment runs from
// half-intensity n to n. When the segment has zero length, t stays 0 and the distance is measured
// to s0.
RimMatch rim_color_matches(const Lab& p, const RgbF& n, uint8_t alpha) {
    double f = double(alpha) / 510.0;
    Lab s0 = oklab(n[0] * f, n[1] * f, n[2] * f);
    Lab s1 = oklab(n);
    Lab d{s1[0] - s0[0], s1[1] - s0[1], s1[2] - s0[2]};
    double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t = 0.0;
    if (dd > 0.0) {
        t = ((p[0] - s0[0]) * d[0] + (p[1] - s0[1]) * d[1] + (p[2] - s0[2]) * d[2]) / dd;
        t = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
    }
    Lab off{p[0] - s0[0] - t * d[0], p[1] - s0[1] - t * d[1], p[2] - s0[2] - t * d[2]};
    double dist = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
    return {dist <= 64.0, dist};
}

// The mask has one entry per index in [begin, end), and is empty when end ≤ begin. Indices past
// the pixel count, or any index on an invalid image, stay 0.
std::vector<uint8_t> edge_pixel_mask(const RgbaImage& image, size_t begin, size_t end) {
    std::vector<uint8_t> mask(end > begin ? end - begin : 0, 0);
    size_t n = image.valid() ? size_t(image.pixel_count()) : 0;
    for (size_t i = begin; i < end; ++i) {
        if (i < n) {
            mask[i - begin] = edge_pixel(image, i);
        }
    }
    return mask;
}

namespace {

// The edge pixels first … last − 1 relabelled in place; whether any changed.
bool reassign_edge_range(QuantizeResult& result, const RgbaImage& image, bool grey,
                         const std::vector<Lab>& pal_lab, size_t first, size_t last) {
    const size_t w = image.width;
    const size_t h = image.height;
    const uint8_t* px = image.pixels.data();
    bool changed = false;
    std::vector<size_t> stack;
    std::vector<size_t> visited;  // pixels of the current window already reached
    std::vector<std::pair<uint16_t, uint32_t>> votes;
    for (size_t i = first; i < last; ++i) {
        uint16_t k = result.labels[i];
        if (k == NO_LABEL || !edge_pixel(image, i)) {
            continue;
        }
        uint8_t alpha = px[i * 4 + 3];
        Lab p = oklab(pixel_color(px + i * 4, grey));
        size_t ex = i % w;
        size_t ey = i / w;
        // The window is at most 5 × 5, clamped at the map borders.
        size_t x0 = ex >= 2 ? ex - 2 : 0, x1 = std::min(w - 1, ex + 2);
        size_t y0 = ey >= 2 ? ey - 2 : 0, y1 = std::min(h - 1, ey + 2);
        bool own_seen = false;
        votes.clear();
        // A flood fill from i through pixels of alpha 128 or more, kept inside the window. The
        // linear search of visited is bounded by the window's 25 pixels.
        visited.assign(1, i);
        stack.assign(1, i);
        while (!stack.empty()) {
            size_t q = stack.back();
            stack.pop_back();
            const uint8_t* qp = px + q * 4;
            // Only an opaque pixel's label is read: other ranges write
            // labels of edge pixels, which are never opaque.
            const uint16_t m = qp[3] == 255 ? result.labels[q] : NO_LABEL;
            if (m != NO_LABEL) {
                // If the pixel's own label is reachable, the label is kept whether or not its
                // colour matches.
                if (m == k) {
                    own_seen = true;
                }
                // Each reachable opaque label gets one vote per pixel whose colour the rim pixel
                // could be a faded version of.
                if (rim_color_matches(p, pixel_color(qp, grey), alpha).matches) {
                    auto it = std::find_if(votes.begin(), votes.end(),
                                           [&](const auto& v) { return v.first == m; });
                    if (it == votes.end()) {
                        votes.push_back({m, 1});
                    } else {
                        ++it->second;
                    }
                }
            }
            size_t qx = q % w;
            size_t qy = q / w;
            size_t next[4];
            int count = 0;
            if (qx > x0)
                next[count++] = q - 1;
            if (qx < x1)
                next[count++] = q + 1;
            if (qy > y0)
                next[count++] = q - w;
            if (qy < y1)
                next[count++] = q + w;
            for (int j = 0; j < count; ++j) {
                size_t nq = next[j];
                // Transparent pixels block the fill, so a solid pixel counts only if it connects
                // to i through non-transparent pixels.
                if (px[nq * 4 + 3] < 128 ||
                    std::find(visited.begin(), visited.end(), nq) != visited.end()) {
                    continue;
                }
                visited.push_back(nq);
                stack.push_back(nq);
            }
        }
        if (own_seen || votes.empty()) {
            continue;
        }
        // Among the labels with the highest vote count, the one whose palette Oklab is nearest p
        // wins, and ties keep the label reached first. For votes {3: 2, 5: 2, 7: 1}, only 3 and 5
        // are compared.
        uint32_t top = 0;
        for (const auto& v : votes) {
            top = std::max(top, v.second);
        }
        bool found = false;
        uint16_t winner = k;
        double best = 0.0;
        for (const auto& v : votes) {
            if (v.second != top || v.first >= result.palette.size()) {
                continue;
            }
            double d = dist_sq(pal_lab[v.first], p);
            if (!found || d < best) {
                found = true;
                best = d;
                winner = v.first;
            }
        }
        // found stays false when every top-voted label lies outside the palette.
        if (found && winner != k) {
            result.labels[i] = winner;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

void reassign_edge_pixels(QuantizeResult& result, const RgbaImage& image, bool grey,
                          size_t threads) {
    // An invalid image or a label count that differs from the pixel count leaves the labels
    // untouched.
    if (!image.valid() || result.labels.size() != image.pixel_count()) {
        return;
    }
    std::vector<Lab> pal_lab;
    for (const Rgb& c : result.palette) {
        pal_lab.push_back(oklab(c[0], c[1], c[2]));
    }
    // Only opaque pixels vote and edge pixels are never opaque, so writing in
    // place cannot influence a later decision, nor can another range's writes.
    const std::vector<bool> changed = parallel_ranges(
        threads, result.labels.size(), size_t{1} << 14, [&](size_t first, size_t last) {
            return reassign_edge_range(result, image, grey, pal_lab, first, last);
        });
    if (std::find(changed.begin(), changed.end(), true) != changed.end()) {
        compact_palette(result.labels, result.palette, threads);
    }
}

namespace {

// Relabelling of the blend pixels first … last − 1: (pixel, new label) pairs
// in pixel order.
std::vector<std::pair<size_t, uint16_t>> blend_pixel_changes(const QuantizeResult& result,
                                                             const RgbaImage& image,
                                                             const std::vector<uint8_t>& pure,
                                                             size_t first, size_t last) {
    const size_t w = image.width;
    const size_t h = image.height;
    const uint8_t* px = image.pixels.data();
    const size_t pal_n = result.palette.size();
    std::vector<std::pair<size_t, uint16_t>> changes;
    std::vector<uint16_t> listed;
    for (size_t i = first; i < last; ++i) {
        uint16_t k = result.labels[i];
        // Only labelled, non-pure pixels with a label inside the palette are considered.
        if (k == NO_LABEL || pure[i] || k >= pal_n) {
            continue;
        }
        size_t cx = i % w;
        size_t cy = i / w;
        size_t x0 = cx >= 2 ? cx - 2 : 0, x1 = std::min(w - 1, cx + 2);
        size_t y0 = cy >= 2 ? cy - 2 : 0, y1 = std::min(h - 1, cy + 2);
        listed.clear();
        bool own_listed = false;
        // Collects the distinct labels of pure pixels in the 5 × 5 window, and stops at once if
        // the pixel's own label appears among them.
        for (size_t y = y0; y <= y1 && !own_listed; ++y) {
            for (size_t x = x0; x <= x1; ++x) {
                size_t q = y * w + x;
                uint16_t m = result.labels[q];
                if (!pure[q] || m == NO_LABEL) {
                    continue;
                }
                if (m == k) {
                    own_listed = true;
                    break;
                }
                if (std::find(listed.begin(), listed.end(), m) == listed.end()) {
                    listed.push_back(m);
                }
            }
        }
        // A blend needs at least two different pure labels nearby, none of them the pixel's own.
        if (own_listed || listed.size() < 2) {
            continue;
        }
        RgbF c{double(px[i * 4]), double(px[i * 4 + 1]), double(px[i * 4 + 2])};
        bool found = false;
        double best = 0.0;
        uint16_t choice = k;
        // For each pair of listed colours, the pixel's RGB is projected onto the segment between
        // them, and the nearer end wins. With a = (0, 0, 0), b = (200, 0, 0) and c = (150, 10, 0),
        // t = 0.75 and the distance is 10, so b is chosen.
        for (size_t ai = 0; ai < listed.size(); ++ai) {
            if (listed[ai] >= pal_n) {
                continue;
            }
            const Rgb& pa = result.palette[listed[ai]];
            RgbF a{double(pa[0]), double(pa[1]), double(pa[2])};
            for (size_t bi = ai + 1; bi < listed.size(); ++bi) {
                if (listed[bi] >= pal_n) {
                    continue;
                }
                const Rgb& pb = result.palette[listed[bi]];
                RgbF d{pb[0] - a[0], pb[1] - a[1], pb[2] - a[2]};
                double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                double t = 0.0;
                if (dd > 0.0) {
                    t = ((c[0] - a[0]) * d[0] + (c[1] - a[1]) * d[1] + (c[2] - a[2]) * d[2]) / dd;
                    t = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
                }
                RgbF on{a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
                double dist = std::sqrt(dist_sq(c, on));
                if (!found || dist < best) {
                    found = true;
                    best = dist;
                    choice = t < 0.5 ? listed[ai] : listed[bi];
                }
            }
        }
        if (!found) {
            continue;
        }
        const Rgb& own = result.palette[k];
        double own_dist =
            std::sqrt(dist_sq(c, RgbF{double(own[0]), double(own[1]), double(own[2])}));
        // The change is recorded only if the best segment is closer than half the distance to the
        // pixel's own colour. With an own colour of (100, 100, 100), own_dist ≈ 143.5, and 10 <
        // 71.8, so the pixel changes.
        if (best < 0.5 * own_dist) {
            changes.push_back({i, choice});
        }
    }
    return changes;
}

}  // namespace

QuantizeResult relabel_blend_pixels(QuantizeResult result, const RgbaImage& image,
                                    const std::vector<uint8_t>& pure, size_t threads) {
    const size_t n = result.labels.size();
    // Mismatched sizes or an invalid image return the result unchanged.
    if (!image.valid() || n != image.pixel_count() || pure.size() != n) {
        return result;
    }
    // Decisions read the labels as they were; changes are applied afterwards,
    // so ranges of pixels are decided on workers and their changes taken in
    // pixel order.
    const std::vector<std::vector<std::pair<size_t, uint16_t>>> parts =
        parallel_ranges(threads, n, size_t{1} << 18, [&](size_t first, size_t last) {
            // Every range reads result.labels unmodified, since nothing is written until all
            // ranges finish.
            return blend_pixel_changes(result, image, pure, first, last);
        });
    // The parts come in range order, so the concatenated changes are in pixel order, with at most
    // one change per pixel.
    std::vector<std::pair<size_t, uint16_t>> changes;
    for (const auto& part : parts) {
        changes.insert(changes.end(), part.begin(), part.end());
    }
    if (changes.empty()) {
        return result;
    }
    for (const auto& [i, label] : changes) {
        result.labels[i] = label;
    }
    compact_palette(result.labels, result.palette, threads);
    return result;
}

void compact_palette(LabelMap& labels, std::vector<Rgb>& palette, size_t threads) {
    // Which entries are used, per range of labels; whether a label is used
    // does not depend on the order it is met in.
    const std::vector<std::vector<uint8_t>> parts =
        parallel_ranges(threads, labels.size(), LABELS_PER_RANGE, [&](size_t first, size_t last) {
            // Each range builds its own flags, so workers share no writes. Labels at or beyond the
            // palette size are ignored.
            std::vector<uint8_t> used(palette.size(), 0);
            for (size_t i = first; i < last; ++i) {
                if (labels[i] < palette.size()) {
                    used[labels[i]] = 1;
                }
            }
            return used;
        });
    // Merging the flags with OR gives the same result for any split into ranges.
    std::vector<uint8_t> used(palette.size(), 0);
    for (const std::vector<uint8_t>& part : parts) {
        for (size_t l = 0; l < used.size(); ++l) {
            used[l] |= part[l];
        }
    }
    // Each used entry maps to the first kept entry of equal colour. Palette [A, B, A, C] with B
    // unused keeps [A, C] and maps to [0, NO_LABEL, 0, 1].
    std::vector<uint16_t> map(palette.size(), NO_LABEL);
    std::vector<Rgb> kept;
    for (size_t i = 0; i < palette.size(); ++i) {
        if (!used[i]) {
            continue;
        }
        auto it = std::find(kept.begin(), kept.end(), palette[i]);
        if (it != kept.end()) {
            map[i] = static_cast<uint16_t>(it - kept.begin());
        } else {
            map[i] = static_cast<uint16_t>(kept.size());
            kept.push_back(palette[i]);
        }
    }
    // When no entry is dropped, every used entry is distinct and maps to itself, so the label
    // sweep is skipped.
    bool identity = kept.size() == palette.size();
    if (!identity) {
        parallel_ranges(threads, labels.size(), LABELS_PER_RANGE, [&](size_t first, size_t last) {
            for (size_t i = first; i < last; ++i) {
                // Labels outside the old palette, NO_LABEL among them, are left as they are.
                if (labels[i] < map.size()) {
                    labels[i] = map[labels[i]];
                }
            }
            return true;
        });
    }
    palette = std::move(kept);
}

}  // namespace trace
