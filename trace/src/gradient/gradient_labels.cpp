/*
 * Evaluates a linear gradient at a point by projecting the point onto the start–end axis and
 * interpolating between the stops that bracket it. merge_gradient_labels uses this to decide
 * whether each opaque, unassigned pixel beside a gradient area joins the gradient or takes a flat
 * label. gradient_colors uses it to give each gradient one palette colour. The merge runs two
 * passes, and each pass gathers all its decisions before applying any. So a pass sees only the
 * state left by the previous one, and a pixel that joins in the first pass can pull its own
 * neighbour in during the second.
 */
#include <algorithm>
#include <cmath>

#include "trace/src/gradient/gradient.h"

namespace trace {

// The negated test catches zero, negatives and NaN at once. std::round takes halves away from zero
// (127.5 gives 128), and min holds anything above 255 at 255.
uint8_t gradient_byte(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    return static_cast<uint8_t>(std::min(255.0, std::round(v)));
}

// t is the point's projection onto the axis as a fraction of the axis length, clamped to 0..1; a
// zero-length axis leaves t at 0, so every point gets the first stop's colour.
GradientRgb gradient_color_at(const Gradient& g, Point p) {
    const double ax = g.end.x - g.start.x;
    const double ay = g.end.y - g.start.y;
    const double len2 = ax * ax + ay * ay;
    double t = 0.0;
    if (len2 != 0.0) {
        t = std::clamp(((p.x - g.start.x) * ax + (p.y - g.start.y) * ay) / len2, 0.0, 1.0);
    }
    if (g.stops.empty()) {
        return {0.0, 0.0, 0.0};
    }
    // k is the first stop whose offset reaches t, or the last stop when none does. With two stops
    // at 0.5, t = 0.5 picks the earlier one, and k == 0 returns the first stop's colour unmixed.
    size_t k = g.stops.size() - 1;
    for (size_t i = 0; i < g.stops.size(); ++i) {
        if (g.stops[i].offset >= t) {
            k = i;
            break;
        }
    }
    const GradientStop& s1 = g.stops[k];
    if (k == 0) {
        return {double(s1.color[0]), double(s1.color[1]), double(s1.color[2])};
    }
    const GradientStop& s0 = g.stops[k - 1];
    // Past the last offset f exceeds 1 and the colour is extrapolated. With stops 0.5 (200,0,0)
    // and 0.8 (200,100,0), t = 1 gives f = 0.5 / 0.3 ≈ 1.67 and green ≈ 166.7; equal offsets give
    // f = 1, the later stop.
    const double f = s0.offset < s1.offset ? (t - s0.offset) / (s1.offset - s0.offset) : 1.0;
    GradientRgb out;
    for (int c = 0; c < 3; ++c) {
        out[c] = s0.color[c] + f * (double(s1.color[c]) - double(s0.color[c]));
    }
    return out;
}

namespace {

// One pixel's outcome in a pass, held back until the whole scan is done.
struct Decision {
    size_t index;
    bool join;  // join gradient k, else take `label`
    int32_t gradient;
    uint16_t label;
};

// Largest per-channel difference; both closeness tests compare it against 16.
double largest_abs(const GradientRgb& d) {
    return std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
}

}  // namespace

// n takes the smallest of the three sizes and count the smaller gradient count, so every index
// below stays within each vector.
void merge_gradient_labels(const RgbaImage& image, std::vector<int32_t>& pixel_gradient,
                           const std::vector<Gradient>& gradients, size_t gradient_count,
                           LabelMap& labels) {
    const int64_t w = image.width;
    const int64_t h = image.height;
    const size_t n = std::min(
        {static_cast<size_t>(image.pixel_count()), pixel_gradient.size(), image.pixels.size() / 4});
    const size_t count = std::min(gradient_count, gradients.size());
    auto colour = [&](size_t i) -> GradientRgb {
        const uint8_t* px = &image.pixels[i * 4];
        return {double(px[0]), double(px[1]), double(px[2])};
    };
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Decision> decisions;
        for (size_t i = 0; i < n; ++i) {
            // Pixels already in a gradient, and pixels with alpha below 128, are never settled
            // here.
            if (pixel_gradient[i] != -1 || image.pixels[i * 4 + 3] < 128) {
                continue;
            }
            const int64_t x = static_cast<int64_t>(i) % w;
            const int64_t y = static_cast<int64_t>(i) / w;
            // right, left, below, above; the opposite sample lies two pixels
            // the other way.
            static constexpr int64_t DX[4] = {1, -1, 0, 0};
            static constexpr int64_t DY[4] = {0, 0, 1, -1};
            // The first neighbour in the order right, left, below, above that lies in a gradient
            // fixes both the direction and the gradient k.
            int found = -1;
            int32_t k = -1;
            for (int d = 0; d < 4; ++d) {
                const int64_t nx = x + DX[d];
                const int64_t ny = y + DY[d];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                    continue;
                }
                const size_t j = static_cast<size_t>(ny * w + nx);
                if (j < n && pixel_gradient[j] != -1) {
                    found = d;
                    k = pixel_gradient[j];
                    break;
                }
            }
            if (found < 0 || k < 0 || static_cast<size_t>(k) >= count) {
                continue;
            }
            // The gradient is sampled at the pixel's centre.
            const GradientRgb g =
                gradient_color_at(gradients[static_cast<size_t>(k)], {x + 0.5, y + 0.5});
            const GradientRgb c = colour(i);
            const GradientRgb dp = {c[0] - g[0], c[1] - g[1], c[2] - g[2]};
            // The reference pixel lies on the far side of the pixel, away from the gradient
            // neighbour; it counts only if it is opaque and not itself in a gradient.
            const int64_t ox = x - 2 * DX[found];
            const int64_t oy = y - 2 * DY[found];
            bool settled = false;
            if (ox >= 0 && oy >= 0 && ox < w && oy < h) {
                const size_t o = static_cast<size_t>(oy * w + ox);
                if (o < n && o < labels.size() && pixel_gradient[o] == -1 &&
                    image.pixels[o * 4 + 3] >= 128) {
                    const GradientRgb oc = colour(o);
                    const GradientRgb dd = {oc[0] - g[0], oc[1] - g[1], oc[2] - g[2]};
                    // The reference only settles the pixel when it clearly differs from the
                    // gradient colour; this also keeps norm above zero.
                    if (largest_abs(dd) > 16.0) {
                        settled = true;
                        const double dot = dd[0] * dp[0] + dd[1] * dp[1] + dd[2] * dp[2];
                        const double norm = dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2];
                        // dot / norm places the pixel between the gradient colour (0) and the
                        // reference colour (1). In the test, pixel 3 (110 against gradient 100,
                        // reference 10) gives −0.11 and joins. In the second pass, pixel 4 (20,
                        // reference 10) gives 0.89 and takes label 2. A reference without a label
                        // leaves the pixel undecided.
                        if (dot / norm < 0.5) {
                            decisions.push_back({i, true, k, 0});
                        } else if (labels[o] != NO_LABEL) {
                            decisions.push_back({i, false, -1, labels[o]});
                        }
                    }
                }
            }
            // Without a usable reference, a pixel joins only when each channel is within 16 of the
            // gradient.
            if (!settled && largest_abs(dp) <= 16.0) {
                decisions.push_back({i, true, k, 0});
            }
        }
        // Joins are written before labels, and both only after the scan, so the order of pixels
        // within a pass does not change any decision.
        for (const Decision& d : decisions) {
            if (d.join) {
                pixel_gradient[d.index] = d.gradient;
            }
        }
        for (const Decision& d : decisions) {
            if (!d.join && d.index < labels.size()) {
                labels[d.index] = d.label;
            }
        }
    }
}

// The midpoint projects to t = 0.5 on a non-zero axis. Stops (0,0,0) to (255,101,0) give 127.5 and
// 50.5, stored as 128 and 51.
void gradient_colors(std::vector<Rgb>& palette, const std::vector<Gradient>& gradients) {
    for (const Gradient& g : gradients) {
        const GradientRgb c =
            gradient_color_at(g, {(g.start.x + g.end.x) / 2.0, (g.start.y + g.end.y) / 2.0});
        palette.push_back({gradient_byte(c[0]), gradient_byte(c[1]), gradient_byte(c[2])});
    }
}

}  // namespace trace
