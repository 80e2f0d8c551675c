#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "geom/src/large_pages.h"
#include "src/ops/colors.h"
#include "src/ops/large_image.h"
#include "src/ops/saturate.h"

namespace pelorin {

namespace {

// The largest squared distance n with sqrt(n) <= h in single precision (the
// square root only grows with n, so the matches are 0 ..= n); -1 for none.
int64_t largest_square_within(float h) {
    constexpr int64_t MAX = 3 * 255 * 255;
    int64_t lo = -1, hi = MAX;  // sqrt(lo) <= h (or lo = -1); search up to hi
    if (std::sqrt(static_cast<float>(MAX)) <= h) {
        return MAX;
    }
    // Invariant: lo matches (or is -1), hi does not.
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (std::sqrt(static_cast<float>(mid)) <= h) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Scanline flood: fills whole runs of matching pixels of a row and looks for
// new runs in the rows above and below. It reaches the same four-connected
// area as a pixel-by-pixel flood, since a match depends on the source only.
void fill_scanlines(const RgbaImage& image, RgbaImage& out, uint32_t sx, uint32_t sy,
                    const Rgba& fill, float tolerance) {
    const uint32_t w = image.width;
    const uint32_t h_rows = image.height;
    const uint8_t* seed = image.at(sx, sy);
    const float t = static_cast<float>(clamp_or_zero(tolerance, 0.0, 100.0));
    const float h = t / 100.0f * 180.0f;
    const float ha = std::max(h, 1.0f);
    const int max_square = static_cast<int>(largest_square_within(h));
    int alpha_limit = -1;  // largest alpha difference a with a <= ha
    for (int a = 0; a < 256; ++a) {
        if (static_cast<float>(a) <= ha) {
            alpha_limit = a;
        }
    }
    const int s0 = seed[0], s1 = seed[1], s2 = seed[2], s3 = seed[3];
    // Per pixel: 0 does not match, 1 matches, 2 filled. A row is classified
    // in one pass the first time the flood reaches it.
    const size_t count = size_t{w} * h_rows;
    std::unique_ptr<uint8_t[]> state(new uint8_t[count]);
    geom::advise_large_pages(state.get(), count);
    std::vector<uint8_t> classified(h_rows, 0);
    auto row_state = [&](uint32_t y) {
        uint8_t* st = state.get() + size_t{y} * w;
        if (!classified[y]) {
            const uint8_t* p = image.at(0, y);
            for (uint32_t x = 0; x < w; ++x, p += 4) {
                const int dr = p[0] - s0, dg = p[1] - s1, db = p[2] - s2, da = p[3] - s3;
                st[x] = static_cast<uint8_t>((dr * dr + dg * dg + db * db <= max_square) &
                                             (da <= alpha_limit) & (-da <= alpha_limit));
            }
            classified[y] = 1;
        }
        return st;
    };
    struct Run {
        uint32_t x, y;
    };
    std::vector<Run> stack{{sx, sy}};
    // Pushes the first pixel of every run of matching, unfilled pixels of row
    // y within [left, right].
    auto scan_row = [&](uint32_t y, uint32_t left, uint32_t right) {
        const uint8_t* st = row_state(y);
        bool in_run = false;
        for (uint32_t x = left; x <= right; ++x) {
            const bool m = st[x] == 1;
            if (m && !in_run) {
                stack.push_back({x, y});
            }
            in_run = m;
        }
    };
    while (!stack.empty()) {
        const Run r = stack.back();
        stack.pop_back();
        uint8_t* st = row_state(r.y);
        if (st[r.x] != 1) {
            continue;
        }
        uint32_t left = r.x;
        while (left > 0 && st[left - 1] == 1) {
            --left;
        }
        uint32_t right = r.x;
        while (right + 1 < w && st[right + 1] == 1) {
            ++right;
        }
        std::memset(st + left, 2, right - left + 1);
        uint8_t* o = out.at(left, r.y);
        for (uint32_t x = left; x <= right; ++x, o += 4) {
            std::memcpy(o, fill.data(), 4);
        }
        if (r.y > 0) {
            scan_row(r.y - 1, left, right);
        }
        if (r.y + 1 < h_rows) {
            scan_row(r.y + 1, left, right);
        }
    }
}

}  // namespace

RgbaImage flood_fill(const RgbaImage& image, uint32_t x, uint32_t y, Rgba fill, float tolerance) {
    RgbaImage out = copy_image(image);
    if (!image.valid() || x >= image.width || y >= image.height) {
        return out;
    }
    fill_scanlines(image, out, x, y, fill, tolerance);
    return out;
}

}  // namespace pelorin
