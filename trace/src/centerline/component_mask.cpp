/*
 * Computes an exact squared Euclidean distance map by two separable passes of a one-dimensional
 * lower-envelope transform, first down columns and then along rows, and thins a mask to a
 * one-pixel skeleton. Both rely on the mask's one-pixel background frame: interior pixels always
 * have all eight neighbours in range, so neighbour lookups skip bounds checks. Thinning runs
 * parallel two-sub-iteration passes, re-testing only pixels next to a deletion after the first
 * pass, and then up to four sequential scans that remove leftover redundant pixels. Neighbour
 * queries use the module order N, NE, E, SE, S, SW, W, NW.
 */
#include "trace/src/centerline/component_mask.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace trace {

namespace {

// Value given to set pixels in the column pass; it is far above any real squared distance (below
// 2^54), so the nearest background parabola always wins.
constexpr double FAR = 1e20;

bool interior(uint64_t index, uint64_t w, uint64_t h) {
    uint64_t x = index % w;
    uint64_t y = index / w;
    return x >= 1 && y >= 1 && x + 1 < w && y + 1 < h;
}

bool mask_fits(const ComponentMask& mask) {
    const uint64_t w = mask.width;
    const uint64_t h = mask.height;
    // The interior limit is checked by division so that (w − 2)·(h − 2) cannot overflow; h − 2 is
    // at least 1 after the size checks.
    return w >= 3 && h >= 3 && (w - 2) <= MAX_MASK_INTERIOR / (h - 2) && mask.bytes.size() == w * h;
}

// Neighbour k of an interior pixel; signed so that x − 1 never wraps.
uint64_t neighbour_index(uint64_t index, uint64_t w, int k) {
    // Valid only for interior pixels; on the frame the offset could leave the mask.
    int64_t i =
        static_cast<int64_t>(index) + NEIGHBOUR_DY[k] * static_cast<int64_t>(w) + NEIGHBOUR_DX[k];
    return static_cast<uint64_t>(i);
}

struct Ring {
    int n, ne, e, se, s, sw, w, nw;
};

// Requires an interior index; every call here passes one.
Ring ring_of(const std::vector<uint8_t>& bytes, uint64_t index, uint64_t w) {
    auto at = [&](int k) { return bytes[neighbour_index(index, w, k)] != 0 ? 1 : 0; };
    return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
}

// Deletion test of the two-sub-iteration parallel thinning; `second` selects
// the second sub-iteration.
bool deletable(const Ring& r, bool second) {
    // Counts, over four pairs of neighbours, the places where a clear 4-neighbour is followed by a
    // set pixel; exactly one means removing the pixel keeps its set neighbours connected.
    int c = ((1 - r.n) & (r.ne | r.e)) + ((1 - r.e) & (r.se | r.s)) + ((1 - r.s) & (r.sw | r.w)) +
            ((1 - r.w) & (r.nw | r.n));
    if (c != 1) {
        return false;
    }
    // `low` below 2 protects line ends, above 3 protects pixels inside a blob. Example: a pixel
    // with only S set gives c = 1 but n1 = n2 = 1, so it is kept as an endpoint.
    int n1 = (r.nw | r.n) + (r.ne | r.e) + (r.se | r.s) + (r.sw | r.w);
    int n2 = (r.n | r.ne) + (r.e | r.se) + (r.s | r.sw) + (r.w | r.nw);
    int low = std::min(n1, n2);
    if (low < 2 || low > 3) {
        return false;
    }
    if (!second) {
        // The first sub-iteration removes only pixels clear on the west or matching the given
        // corner; the second mirrors this on the east, so a two-pixel-thick line is not removed
        // from both sides at once.
        return r.w == 0 || (r.s == 0 && r.sw == 0 && r.nw == 1);
    }
    return r.e == 0 || (r.n == 0 && r.ne == 0 && r.se == 1);
}

// 8-connectivity number of the set pixel's neighbourhood.
int connectivity(const Ring& r) {
    // Works on the complement values. Example: N, NE and E set gives 1, so with three neighbours
    // the pixel is dropped in cleanup, since N and E stay joined through NE.
    int ne = 1 - r.ne, e = 1 - r.e, n = 1 - r.n, nw = 1 - r.nw;
    int w = 1 - r.w, sw = 1 - r.sw, s = 1 - r.s, se = 1 - r.se;
    return (e - e * ne * n) + (n - n * nw * w) + (w - w * sw * s) + (s - s * se * e);
}

}  // namespace

bool distance_transform_1d(std::span<const double> f, std::span<double> out,
                           std::vector<EnvelopeEntry>& envelope) {
    const uint64_t n = f.size();
    if (out.size() != n) {
        return false;
    }
    envelope.clear();
    for (uint64_t q = 0; q < n; ++q) {
        const double qd = static_cast<double>(q);
        // Position where the new parabola starts to lie below the envelope's last one.
        double s = -FAR;
        while (!envelope.empty()) {
            const EnvelopeEntry& last = envelope.back();
            const double vd = static_cast<double>(last.q);
            // Intersection of the parabolas rooted at q and at last.q; qd > vd because entries are
            // pushed in increasing q. Between two set pixels the FAR terms cancel.
            s = ((qd * qd + f[q]) - (vd * vd + f[last.q])) / (2.0 * (qd - vd));
            // If the intersection lies beyond the last parabola's own start, that parabola still
            // owns a range; otherwise it is hidden and popped.
            if (last.boundary < s) {
                break;
            }
            envelope.pop_back();
        }
        // The first entry owns everything from −FAR onwards.
        envelope.push_back({q, envelope.empty() ? -FAR : s});
    }
    size_t k = 0;
    for (uint64_t p = 0; p < n; ++p) {
        const double pd = static_cast<double>(p);
        // Advances to the parabola whose range holds p; k only grows because p does, so the pass
        // is linear.
        while (k + 1 < envelope.size() && envelope[k + 1].boundary < pd) {
            ++k;
        }
        if (k >= envelope.size()) {
            return false;
        }
        const uint64_t v = envelope[k].q;
        if (v >= n) {
            return false;
        }
        const double dv = pd - static_cast<double>(v);
        out[p] = dv * dv + f[v];
    }
    return true;
}

std::optional<DistanceMap> squared_distance_transform(const std::vector<uint8_t>& bytes,
                                                      uint64_t width, uint64_t height) {
    const uint64_t w = width;
    const uint64_t h = height;
    if (w < 3 || h < 3) {
        return std::nullopt;
    }
    // Interior at most 2^26 also keeps w·h and every squared distance exact.
    if ((w - 2) > MAX_MASK_INTERIOR / (h - 2) || (w - 2) * (h - 2) > MAX_MASK_INTERIOR) {
        return std::nullopt;
    }
    const uint64_t area = w * h;
    // Rejects a byte vector whose length does not match width × height.
    if (area / h != w || area != bytes.size()) {
        return std::nullopt;
    }
    for (uint64_t x = 0; x < w; ++x) {
        if (bytes[x] == 1 || bytes[(h - 1) * w + x] == 1) {
            return std::nullopt;
        }
    }
    for (uint64_t y = 0; y < h; ++y) {
        if (bytes[y * w] == 1 || bytes[y * w + w - 1] == 1) {
            return std::nullopt;
        }
    }

    // The frame is background, so every column result is a whole squared
    // distance d² with d < 2^27: the map's own storage keeps d as an integer
    // between the passes instead of a second, double-sized map.
    DistanceMap map(area);
    const uint64_t longest = std::max(w, h);
    std::vector<double> f(longest);
    std::vector<double> g(longest);
    std::vector<EnvelopeEntry> envelope;
    envelope.reserve(longest);

    for (uint64_t x = 0; x < w; ++x) {
        for (uint64_t y = 0; y < h; ++y) {
            // Background 0, set FAR: the column result is the squared vertical distance to the
            // nearest background pixel of that column, finite because the frame rows are
            // background.
            f[y] = bytes[y * w + x] != 0 ? FAR : 0.0;
        }
        if (!distance_transform_1d(std::span(f.data(), h), std::span(g.data(), h), envelope)) {
            return std::nullopt;
        }
        for (uint64_t y = 0; y < h; ++y) {
            const double d = std::sqrt(g[y]);
            // Accepts only a whole squared distance below 2^64, so its root can be stored exactly
            // as a 32-bit integer.
            if (!(d < 4294967296.0) || d * d != g[y]) {
                return std::nullopt;
            }
            // Example: a column distance of 3 is stored as the float whose bits are 3 and read
            // back as 3 in the row pass.
            map[y * w + x] = std::bit_cast<float>(static_cast<uint32_t>(d));
        }
    }
    for (uint64_t y = 0; y < h; ++y) {
        float* row = map.data() + y * w;
        for (uint64_t x = 0; x < w; ++x) {
            const double d = static_cast<double>(std::bit_cast<uint32_t>(row[x]));
            // Feeding squared column distances into the row pass yields the minimum over x′ of (x
            // − x′)² plus the column distance of x′, the full squared Euclidean distance.
            f[x] = d * d;
        }
        if (!distance_transform_1d(std::span(f.data(), w), std::span(g.data(), w), envelope)) {
            return std::nullopt;
        }
        for (uint64_t x = 0; x < w; ++x) {
            row[x] = static_cast<float>(g[x]);
        }
    }
    return map;
}

uint64_t neighbour_bits(const ComponentMask& mask, uint64_t index) {
    const uint64_t w = mask.width;
    const uint64_t h = mask.height;
    if (!mask_fits(mask) || index >= w * h || !interior(index, w, h)) {
        return 0;
    }
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) {
        if (mask.bytes[neighbour_index(index, w, k)] != 0) {
            // Byte k is 1 when neighbour k is set. Example: only N and E set gives 0x10001.
            bits |= uint64_t{1} << (8 * k);
        }
    }
    return bits;
}

uint64_t neighbour_count(const ComponentMask& mask, uint64_t index) {
    uint64_t bits = neighbour_bits(mask, index);
    uint64_t count = 0;
    for (int k = 0; k < 8; ++k) {
        // Each byte is 0 or 1, so the sum is the number of set neighbours, 0 to 8, and 0 for frame
        // pixels.
        count += (bits >> (8 * k)) & 0xFF;
    }
    return count;
}

// Pixel indices of a mask; the interior limit keeps every index below 2^32.
using PixelList = std::vector<uint32_t>;

void thin_skeleton(ComponentMask& mask) {
    const uint64_t w = mask.width;
    const uint64_t h = mask.height;
    if (!mask_fits(mask)) {
        return;
    }
    std::vector<uint8_t>& bytes = mask.bytes;
    const uint64_t area = w * h;

    // Marks pixels already added by `around`, so each appears once among the candidates; it is
    // reset after each use.
    std::vector<uint8_t> listed(area, 0);
    PixelList candidates;
    PixelList deleted_first;   // this pass, first sub-iteration
    PixelList deleted_second;  // this pass, second sub-iteration
    PixelList previous_first;
    PixelList previous_second;

    auto all_set = [&] {
        candidates.clear();
        for (uint64_t y = 1; y + 1 < h; ++y) {
            for (uint64_t x = 1; x + 1 < w; ++x) {
                if (bytes[y * w + x] != 0) {
                    candidates.push_back(static_cast<uint32_t>(y * w + x));
                }
            }
        }
    };
    // Only pixels next to a deletion can have changed their verdict.
    auto around = [&](const PixelList& a, const PixelList& b) {
        candidates.clear();
        for (const PixelList* list : {&a, &b}) {
            for (uint32_t p : *list) {
                for (int k = 0; k < 8; ++k) {
                    const auto q = static_cast<uint32_t>(neighbour_index(p, w, k));
                    if (bytes[q] != 0 && listed[q] == 0 && interior(q, w, h)) {
                        listed[q] = 1;
                        candidates.push_back(q);
                    }
                }
            }
        }
        for (uint32_t q : candidates) {
            listed[q] = 0;
        }
    };
    auto sub_iteration = [&](bool second, PixelList& deleted) {
        deleted.clear();
        for (uint32_t p : candidates) {
            if (deletable(ring_of(bytes, p, w), second)) {
                deleted.push_back(p);
            }
        }
        // Deletions are applied only after every candidate was tested, so all verdicts of a
        // sub-iteration see the mask as it was at its start.
        for (uint32_t p : deleted) {
            bytes[p] = 0;
        }
    };

    // Caps the number of passes at w + h.
    const uint64_t max_passes = w + h;
    for (uint64_t pass = 0; pass < max_passes; ++pass) {
        if (pass == 0) {
            all_set();
        } else {
            // Pixels changed since the first sub-iteration last ran are the previous pass's two
            // deletion lists.
            around(previous_first, previous_second);
        }
        sub_iteration(false, deleted_first);
        if (pass == 0) {
            all_set();
        } else {
            // For the second sub-iteration the changes since its last run are the previous pass's
            // second deletions and this pass's first.
            around(previous_second, deleted_first);
        }
        sub_iteration(true, deleted_second);
        // A pass with no deletion in either sub-iteration means the skeleton is stable.
        if (deleted_first.empty() && deleted_second.empty()) {
            break;
        }
        std::swap(previous_first, deleted_first);
        std::swap(previous_second, deleted_second);
    }
    // Releases the marker array before the cleanup scans.
    std::vector<uint8_t>().swap(listed);

    // Cleanup scans remove pixels in place, so later pixels in the same scan see earlier removals;
    // at most four scans run, stopping early once one clears nothing.
    for (int scan = 0; scan < 4; ++scan) {
        bool cleared = false;
        for (uint64_t y = 1; y + 1 < h; ++y) {
            for (uint64_t x = 1; x + 1 < w; ++x) {
                const uint64_t p = y * w + x;
                if (bytes[p] == 0) {
                    continue;
                }
                Ring r = ring_of(bytes, p, w);
                int count = r.n + r.ne + r.e + r.se + r.s + r.sw + r.w + r.nw;
                if (count >= 3 && connectivity(r) == 1) {
                    bytes[p] = 0;
                    cleared = true;
                }
            }
        }
        if (!cleared) {
            break;
        }
    }
}

}  // namespace trace
