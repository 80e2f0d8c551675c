#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/ops/colors.h"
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
    const int64_t max_square = largest_square_within(h);
    int alpha_limit = -1;  // largest alpha difference a with a <= ha
    for (int a = 0; a < 256; ++a) {
        if (static_cast<float>(a) <= ha) {
            alpha_limit = a;
        }
    }
    const int s0 = seed[0], s1 = seed[1], s2 = seed[2], s3 = seed[3];
    auto matches = [&](const uint8_t* p) {
        const int dr = p[0] - s0, dg = p[1] - s1, db = p[2] - s2;
        return int64_t{dr * dr + dg * dg + db * db} <= max_square &&
               std::abs(p[3] - s3) <= alpha_limit;
    };
    std::vector<uint8_t> done(size_t{w} * h_rows, 0);
    struct Run {
        uint32_t x, y;
    };
    std::vector<Run> stack{{sx, sy}};
    // Pushes the first pixel of every run of matching, unfilled pixels of row
    // y within [left, right].
    auto scan_row = [&](uint32_t y, uint32_t left, uint32_t right) {
        const uint8_t* row = image.at(0, y);
        const uint8_t* row_done = done.data() + size_t{y} * w;
        bool in_run = false;
        for (uint32_t x = left; x <= right; ++x) {
            const bool m = !row_done[x] && matches(row + size_t{x} * 4);
            if (m && !in_run) {
                stack.push_back({x, y});
            }
            in_run = m;
        }
    };
    while (!stack.empty()) {
        const Run r = stack.back();
        stack.pop_back();
        uint8_t* row_done = done.data() + size_t{r.y} * w;
        if (row_done[r.x]) {
            continue;
        }
        const uint8_t* row = image.at(0, r.y);
        uint32_t left = r.x;
        while (left > 0 && !row_done[left - 1] && matches(row + size_t{left - 1} * 4)) {
            --left;
        }
        uint32_t right = r.x;
        while (right + 1 < w && !row_done[right + 1] && matches(row + size_t{right + 1} * 4)) {
            ++right;
        }
        std::memset(row_done + left, 1, right - left + 1);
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
    RgbaImage out = image;
    if (!image.valid() || x >= image.width || y >= image.height) {
        return out;
    }
    fill_scanlines(image, out, x, y, fill, tolerance);
    return out;
}

}  // namespace pelorin
