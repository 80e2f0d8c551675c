/*
 * Finds regions of an RGBA image filled with a linear colour gradient and returns the gradients
 * plus a per-pixel index into them, with -1 where no gradient applies. First, opaque pixels that
 * are locally smooth yet change over a few pixels are marked. These are flooded into 4-connected
 * areas, and areas of at least MIN_AREA pixels are queued largest first. Each queued area is
 * re-flooded, shrunk to an interior core, fitted with a one-direction colour ramp of up to six
 * stops, and accepted only if enough pixels match. An accepted gradient then grows into
 * neighbouring opaque pixels at a looser tolerance, and later floods never enter claimed pixels.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "trace/src/gradient/gradient.h"

namespace trace {

namespace {

// MIN_AREA is a pixel count used for seed areas, fit cores and matched sets. PROFILE_TOLERANCE is
// the largest channel deviation allowed from the piecewise-linear profile. CLOSE_KNOTS is a
// fraction of the profile length.
constexpr size_t MIN_AREA = 400;
constexpr double PROFILE_TOLERANCE = 2.0;
constexpr size_t MAX_KNOTS = 24;
constexpr double CLOSE_KNOTS = 0.08;

using Rgbd = std::array<double, 3>;

// A profile sample: t is its position as a fraction of the profile length, and c is its mean RGB
// colour.
struct Knot {
    double t = 0.0;
    Rgbd c{};
};

double max_channel_diff(const Rgbd& a, const Rgbd& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Works on one image whose pixels are four bytes each, indexed as y * w + x. u is the axis offset
// for the candidate test and sets the erosion depth, and v is the diagonal offset. Each per-pixel
// array holds w * h entries once sized.
struct Detector {
    const RgbaImage& img;
    int64_t w, h;
    int64_t u, v;
    std::vector<uint8_t> smooth, candidate, visited;
    std::vector<uint16_t> scratch;
    GradientMap map;

    const uint8_t* px(size_t i) const { return &img.pixels[i * 4]; }
    // Alpha of 128 or more counts as opaque.
    bool opaque(size_t i) const { return px(i)[3] >= 128; }
    Rgbd colour(size_t i) const { return {double(px(i)[0]), double(px(i)[1]), double(px(i)[2])}; }
    // Largest absolute difference over the three colour channels; alpha is ignored.
    int max_diff(size_t i, size_t j) const {
        int d = 0;
        for (int c = 0; c < 3; ++c) {
            d = std::max(d, std::abs(int(px(i)[c]) - int(px(j)[c])));
        }
        return d;
    }

    // Two passes: the first finds smooth pixels, and the second keeps those smooth pixels whose
    // colour changes within a short distance.
    void build_masks() {
        const size_t n = static_cast<size_t>(w * h);
        smooth.assign(n, 0);
        candidate.assign(n, 0);
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y * w + x);
                if (!opaque(i)) {
                    continue;
                }
                // Every neighbour inside the image must be opaque and within 8 per channel.
                // Neighbours outside the image are skipped, so edge pixels can still be smooth.
                bool ok = true;
                const int64_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& q : nb) {
                    if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) {
                        continue;
                    }
                    const size_t j = static_cast<size_t>(q[1] * w + q[0]);
                    if (!opaque(j) || max_diff(i, j) > 8) {
                        ok = false;
                        break;
                    }
                }
                smooth[i] = ok ? 1 : 0;
            }
        }
        // A smooth pixel becomes a candidate when any of the eight pixels u away along an axis, or
        // (v, v) away diagonally, is opaque and differs by more than 1. Flat fills are left out
        // and slow ramps kept; with u = 4, the diagonal offset is (3, 3), about 4.2 pixels away.
        const int64_t ring[8][2] = {{u, 0}, {-u, 0}, {0, u},  {0, -u},
                                    {v, v}, {v, -v}, {-v, v}, {-v, -v}};
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y * w + x);
                if (!smooth[i]) {
                    continue;
                }
                for (const auto& r : ring) {
                    const int64_t qx = x + r[0], qy = y + r[1];
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) {
                        continue;
                    }
                    const size_t j = static_cast<size_t>(qy * w + qx);
                    if (opaque(j) && max_diff(i, j) > 1) {
                        candidate[i] = 1;
                        break;
                    }
                }
            }
        }
    }

    // Candidate pixels 4-connected to `start` not yet visited (marked now).
    std::vector<size_t> flood(size_t start) {
        // Depth-first fill that marks each pixel as it is pushed, so each pixel is taken once. The
        // start pixel itself is taken without the candidate or claim test.
        std::vector<size_t> area;
        std::vector<size_t> stack{start};
        visited[start] = 1;
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            area.push_back(i);
            const int64_t x = static_cast<int64_t>(i) % w, y = static_cast<int64_t>(i) / w;
            auto push = [&](int64_t qx, int64_t qy) {
                if (qx < 0 || qy < 0 || qx >= w || qy >= h) {
                    return;
                }
                const size_t j = static_cast<size_t>(qy * w + qx);
                if (candidate[j] && !visited[j] && map.pixel_gradient[j] == -1) {
                    visited[j] = 1;
                    stack.push_back(j);
                }
            };
            push(x - 1, y);
            push(x + 1, y);
            push(x, y - 1);
            push(x, y + 1);
        }
        return area;
    }

    // Peels the area from its border inward and returns the pixels left, or the whole area when
    // fewer than MIN_AREA remain. scratch must be all zero on entry and is reset to zero before
    // returning.
    std::vector<size_t> fit_set(const std::vector<size_t>& area) {
        // scratch: 1 = in the area, unreached; 2 = reached from the border.
        for (size_t i : area) {
            scratch[i] = 1;
        }
        std::vector<size_t> front;
        // A border pixel has an in-image 4-neighbour outside the area; the image edge alone does
        // not make a pixel a border pixel.
        for (size_t i : area) {
            const int64_t x = static_cast<int64_t>(i) % w, y = static_cast<int64_t>(i) / w;
            const int64_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& q : nb) {
                if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) {
                    continue;
                }
                if (scratch[static_cast<size_t>(q[1] * w + q[0])] == 0) {
                    front.push_back(i);
                    break;
                }
            }
        }
        for (size_t i : front) {
            scratch[i] = 2;
        }
        // The border is ring one, and steps 2 through u + 2 add u + 1 more rings. With u = 4,
        // every pixel within six rings of the border is dropped.
        for (int64_t step = 2; step <= u + 2; ++step) {
            std::vector<size_t> next;
            for (size_t i : front) {
                const int64_t x = static_cast<int64_t>(i) % w, y = static_cast<int64_t>(i) / w;
                const int64_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& q : nb) {
                    if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) {
                        continue;
                    }
                    const size_t j = static_cast<size_t>(q[1] * w + q[0]);
                    if (scratch[j] == 1) {
                        scratch[j] = 2;
                        next.push_back(j);
                    }
                }
            }
            front = std::move(next);
        }
        std::vector<size_t> core;
        for (size_t i : area) {
            if (scratch[i] == 1) {
                core.push_back(i);
            }
        }
        for (size_t i : area) {
            scratch[i] = 0;
        }
        return core.size() >= MIN_AREA ? core : area;
    }

    // Fits each channel as a plane over the fit set and requires all three planes to slope along
    // essentially one direction. It then samples the colours along that direction into a profile,
    // reduces it to a few stops, and stretches the result over the whole area. Returns nothing
    // whenever a check fails.
    std::optional<Gradient> fit(const std::vector<size_t>& area, const std::vector<size_t>& set) {
        const double count = double(set.size());
        double mx = 0, my = 0;
        Rgbd mean{};
        for (size_t i : set) {
            mx += double(static_cast<int64_t>(i) % w) + 0.5;
            my += double(static_cast<int64_t>(i) / w) + 0.5;
            const Rgbd c = colour(i);
            for (int k = 0; k < 3; ++k)
                mean[k] += c[k];
        }
        mx /= count;
        my /= count;
        for (double& m : mean)
            m /= count;
        // Centred sums for the least-squares plane of each channel: colour ≈ mean + gx·dx + gy·dy.
        double sxx = 0, syy = 0, sxy = 0;
        Rgbd sxc{}, syc{};
        for (size_t i : set) {
            const double dx = double(static_cast<int64_t>(i) % w) + 0.5 - mx;
            const double dy = double(static_cast<int64_t>(i) / w) + 0.5 - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
            const Rgbd c = colour(i);
            for (int k = 0; k < 3; ++k) {
                sxc[k] += dx * (c[k] - mean[k]);
                syc[k] += dy * (c[k] - mean[k]);
            }
        }
        // A determinant below a millionth of sxx·syy means the pixel centres nearly lie on one
        // line, as in a one-pixel-wide strip, so the 2×2 system is rejected.
        const double det = sxx * syy - sxy * sxy;
        if (!std::isfinite(det) || det <= 1e-6 * sxx * syy) {
            return std::nullopt;
        }
        // Summing the outer products of the three slope vectors gives a 2×2 symmetric tensor; l1
        // and l2 are its eigenvalues.
        double txx = 0, tyy = 0, txy = 0;
        for (int k = 0; k < 3; ++k) {
            const double gx = (sxc[k] * syy - syc[k] * sxy) / det;
            const double gy = (syc[k] * sxx - sxc[k] * sxy) / det;
            txx += gx * gx;
            tyy += gy * gy;
            txy += gx * gy;
        }
        const double m = (txx + tyy) / 2.0;
        const double r = std::hypot((txx - tyy) / 2.0, txy);
        const double l1 = m + r, l2 = m - r;
        // The weaker eigenvalue must be at most 3% of the stronger, so colour barely changes
        // across the main direction; an l1 of 0 means there is no slope at all.
        if (l1 <= 0.0 || 0.03 * l1 < l2) {
            return std::nullopt;
        }
        // Angle of the main eigenvector. d may point either way along the axis, and the stops
        // below follow whichever way it points.
        const double theta = std::atan2(2.0 * txy, txx - tyy) / 2.0;
        const Point d{std::cos(theta), std::sin(theta)};

        // Profile along the axis, one bin per pixel.
        std::vector<double> s(set.size());
        double smin = INFINITY, smax = -INFINITY;
        for (size_t k = 0; k < set.size(); ++k) {
            const size_t i = set[k];
            const double px_ = double(static_cast<int64_t>(i) % w) + 0.5 - mx;
            const double py_ = double(static_cast<int64_t>(i) / w) + 0.5 - my;
            // s is the signed distance of a pixel centre along d; each pixel covers half a pixel
            // on either side of it.
            s[k] = px_ * d.x + py_ * d.y;
            smin = std::min(smin, s[k] - 0.5);
            smax = std::max(smax, s[k] + 0.5);
        }
        const double length = smax - smin;
        // The profile must be at least 16 pixels long and under a million; the negated test also
        // rejects NaN.
        if (!(length >= 16.0 && length < 1'000'000.0)) {
            return std::nullopt;
        }
        const size_t bins = static_cast<size_t>(std::ceil(length));
        struct Bin {
            double t = 0, n = 0;
            Rgbd c{};
        };
        std::vector<Bin> hist(bins);
        for (size_t k = 0; k < set.size(); ++k) {
            // Bin b holds pixels whose distance from smin lies in [b, b + 1), with the last bin
            // taking any overflow. Distances and colours are summed so each knot becomes a bin
            // average.
            const double f = std::floor(s[k] - smin);
            const size_t b = f <= 0.0 ? 0 : std::min(static_cast<size_t>(f), bins - 1);
            hist[b].t += s[k] - smin;
            hist[b].n += 1;
            const Rgbd c = colour(set[k]);
            for (int q = 0; q < 3; ++q)
                hist[b].c[q] += c[q];
        }
        std::vector<Knot> profile;
        for (const Bin& b : hist) {
            if (b.n > 0) {
                profile.push_back({b.t / b.n / length, {b.c[0] / b.n, b.c[1] / b.n, b.c[2] / b.n}});
            }
        }
        if (profile.size() < 2) {
            return std::nullopt;
        }
        // Starting from the two end samples, repeatedly add the sample that strays furthest from
        // the straight colour line between its neighbouring knots, until none strays by more than
        // PROFILE_TOLERANCE. Needing a 25th knot rejects the profile.
        std::vector<size_t> knots{0, profile.size() - 1};
        for (;;) {
            double worst = PROFILE_TOLERANCE;
            size_t at = SIZE_MAX;
            for (size_t g = 0; g + 1 < knots.size(); ++g) {
                const Knot& a = profile[knots[g]];
                const Knot& b = profile[knots[g + 1]];
                for (size_t p = knots[g] + 1; p < knots[g + 1]; ++p) {
                    const double f = b.t > a.t ? (profile[p].t - a.t) / (b.t - a.t) : 0.0;
                    Rgbd line;
                    for (int q = 0; q < 3; ++q)
                        line[q] = a.c[q] + f * (b.c[q] - a.c[q]);
                    const double dev = max_channel_diff(profile[p].c, line);
                    if (dev > worst) {
                        worst = dev;
                        at = p;
                    }
                }
            }
            if (at == SIZE_MAX) {
                break;
            }
            if (knots.size() >= MAX_KNOTS) {
                return std::nullopt;
            }
            // upper_bound keeps the knot indices sorted, which the span loop above relies on.
            knots.insert(std::upper_bound(knots.begin(), knots.end(), at), at);
        }
        std::vector<Knot> kept;
        for (size_t k : knots) {
            const Knot& p = profile[k];
            // Knots closer than CLOSE_KNOTS are averaged into one, but a colour jump of 24 or more
            // over such a short stretch rejects the fit.
            if (!kept.empty() && p.t - kept.back().t < CLOSE_KNOTS) {
                if (max_channel_diff(p.c, kept.back().c) >= 24.0) {
                    return std::nullopt;
                }
                Knot& last = kept.back();
                last.t = (last.t + p.t) / 2.0;
                for (int q = 0; q < 3; ++q)
                    last.c[q] = (last.c[q] + p.c[q]) / 2.0;
            } else {
                kept.push_back(p);
            }
        }
        // Between two and six stops may remain.
        if (kept.size() < 2 || kept.size() > 6) {
            return std::nullopt;
        }
        // Contrast must reach 24 in some channel, and stretches where adjacent stops differ by
        // under 4 may cover at most 30% of the span.
        const double span = kept.back().t - kept.front().t;
        double contrast = 0.0, flat = 0.0;
        for (size_t a = 0; a < kept.size(); ++a) {
            for (size_t b = a + 1; b < kept.size(); ++b) {
                contrast = std::max(contrast, max_channel_diff(kept[a].c, kept[b].c));
            }
            if (a > 0 && max_channel_diff(kept[a].c, kept[a - 1].c) < 4.0) {
                flat += kept[a].t - kept[a - 1].t;
            }
        }
        if (!(span >= CLOSE_KNOTS) || contrast < 24.0 || flat > 0.3 * span) {
            return std::nullopt;
        }
        Gradient g;
        for (const Knot& k : kept) {
            // Offsets are rescaled so the first kept knot is at 0 and the last at 1.
            g.stops.push_back(
                {(k.t - kept.front().t) / span,
                 {gradient_byte(k.c[0]), gradient_byte(k.c[1]), gradient_byte(k.c[2])}});
        }
        // Knot positions map back to image space through the centroid: mx + (smin + t·length)·d.
        g.start = {mx + (smin + kept.front().t * length) * d.x,
                   my + (smin + kept.front().t * length) * d.y};
        g.end = {mx + (smin + kept.back().t * length) * d.x,
                 my + (smin + kept.back().t * length) * d.y};

        // Extend the ends over the whole area, by at most the margin.
        const Point a{g.end.x - g.start.x, g.end.y - g.start.y};
        // tau is each area pixel's parameter along start to end: 0 at start and 1 at end. A span
        // of at least 0.08 over a length of at least 16 keeps |a| at 1.28 pixels or more.
        const double alen2 = a.x * a.x + a.y * a.y;
        // The margin is 1.5·(u + 2) pixels expressed in tau units. With u = 4 and a 100-pixel axis
        // it is 0.09, so each end moves out by at most 9 pixels.
        const double margin = 1.5 * double(u + 2) / std::sqrt(alen2);
        double tmin = INFINITY, tmax = -INFINITY;
        for (size_t i : area) {
            const double px_ = double(static_cast<int64_t>(i) % w) + 0.5 - g.start.x;
            const double py_ = double(static_cast<int64_t>(i) / w) + 0.5 - g.start.y;
            const double tau = (px_ * a.x + py_ * a.y) / alen2;
            tmin = std::min(tmin, tau);
            tmax = std::max(tmax, tau);
        }
        // Ends only move outward: lo is at most 0 and hi at least 1.
        const double lo = std::max(std::min(0.0, tmin), -margin);
        const double hi = std::min(std::max(1.0, tmax), 1.0 + margin);
        // Extrapolates the colour line through two stops to offset `at`; equal offsets give a flat
        // colour.
        auto extend = [](const GradientStop& p, const GradientStop& q, double at) {
            Rgb c;
            const double span_ = q.offset - p.offset;
            for (int k = 0; k < 3; ++k) {
                const double slope = span_ != 0.0 ? (double(q.color[k]) - p.color[k]) / span_ : 0.0;
                c[k] = gradient_byte(p.color[k] + slope * (at - p.offset));
            }
            return c;
        };
        const size_t last = g.stops.size() - 1;
        // End colours are extrapolated from the outermost segment on each side before those stops
        // are overwritten; at least two stops always exist here.
        const Rgb first_colour = extend(g.stops[0], g.stops[1], lo);
        const Rgb last_colour = extend(g.stops[last - 1], g.stops[last], hi);
        g.stops[0] = {lo, first_colour};
        g.stops[last] = {hi, last_colour};
        const Point start = g.start;
        g.start = {start.x + lo * a.x, start.y + lo * a.y};
        g.end = {start.x + hi * a.x, start.y + hi * a.y};
        // Offsets are remapped from [lo, hi] to [0, 1], so inner stops keep their image positions.
        for (GradientStop& st : g.stops) {
            st.offset = (st.offset - lo) / (hi - lo);
        }
        return g;
    }

    // Compares a pixel with the gradient's colour at the pixel centre by largest channel
    // difference; diff, when given, receives that difference.
    bool matches(const Gradient& g, size_t i, double tolerance, double* diff) const {
        const Rgbd want = gradient_color_at(g, {double(static_cast<int64_t>(i) % w) + 0.5,
                                                double(static_cast<int64_t>(i) / w) + 0.5});
        const double d = max_channel_diff(colour(i), want);
        if (diff)
            *diff = d;
        return d <= tolerance;
    }

    void run() {
        const size_t n = static_cast<size_t>(w * h);
        // -1 marks an unclaimed pixel; flood and the growth step depend on it.
        map.pixel_gradient.assign(n, -1);
        if (n == 0) {
            return;
        }
        build_masks();
        visited.assign(n, 0);
        scratch.assign(n, 0);
        std::vector<std::pair<size_t, size_t>> seeds;
        // First pass: flood every candidate component once to learn its size, keeping its first
        // pixel in scan order as the seed.
        for (size_t i = 0; i < n; ++i) {
            if (candidate[i] && !visited[i]) {
                const size_t size = flood(i).size();
                if (size >= MIN_AREA) {
                    seeds.push_back({size, i});
                }
            }
        }
        // Largest areas first, with ties broken by the higher seed index, so the order is fully
        // determined.
        std::stable_sort(seeds.begin(), seeds.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second > b.second;
        });
        // visited is cleared because the second pass floods again. Pixels claimed by earlier
        // gradients are skipped this time, so an area can shrink below MIN_AREA.
        std::fill(visited.begin(), visited.end(), 0);
        for (const auto& seed : seeds) {
            // Once MAX_GRADIENTS is reached, all remaining seeds are skipped.
            if (visited[seed.second] || map.gradients.size() >= MAX_GRADIENTS) {
                continue;
            }
            // A seed already taken by an earlier gradient's growth is skipped.
            if (map.pixel_gradient[seed.second] != -1) {
                visited[seed.second] = 1;
                continue;
            }
            const std::vector<size_t> area = flood(seed.second);
            if (area.size() < MIN_AREA) {
                continue;
            }
            const std::vector<size_t> set = fit_set(area);
            std::optional<Gradient> g = fit(area, set);
            if (!g) {
                continue;
            }
            std::vector<size_t> matched;
            double error = 0.0;
            for (size_t i : area) {
                double d = 0.0;
                if (matches(*g, i, 6.0, &d)) {
                    matched.push_back(i);
                    error += d;
                }
            }
            size_t fit_matched = 0;
            for (size_t i : set) {
                fit_matched += matches(*g, i, 6.0, nullptr) ? 1 : 0;
            }
            // Acceptance needs at least MIN_AREA area pixels within 6, at least three quarters of
            // the fit set within 6, and a mean difference of at most 3.5 over the matched pixels.
            if (matched.size() < MIN_AREA || 4 * fit_matched < 3 * set.size() ||
                error / double(matched.size()) > 3.5) {
                continue;
            }
            // The index equals the gradient's position once it is pushed below.
            const auto index = static_cast<int32_t>(map.gradients.size());
            for (size_t i : matched) {
                map.pixel_gradient[i] = index;
            }
            // Growth starts from the matched pixels and takes any opaque unclaimed 4-neighbour
            // within 10, candidate or not. Grown pixels are marked visited, so later seeds inside
            // them are skipped.
            std::vector<size_t> stack = matched;
            while (!stack.empty()) {
                const size_t i = stack.back();
                stack.pop_back();
                const int64_t x = static_cast<int64_t>(i) % w, y = static_cast<int64_t>(i) / w;
                const int64_t nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& q : nb) {
                    if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h) {
                        continue;
                    }
                    const size_t j = static_cast<size_t>(q[1] * w + q[0]);
                    if (opaque(j) && map.pixel_gradient[j] == -1 && matches(*g, j, 10.0, nullptr)) {
                        map.pixel_gradient[j] = index;
                        visited[j] = 1;
                        stack.push_back(j);
                    }
                }
            }
            map.gradients.push_back(std::move(*g));
        }
    }
};

}  // namespace

// An empty or invalid image yields no gradients. A valid empty image gets an all -1 pixel map
// sized to its pixel count, and an invalid one gets an empty map.
GradientMap detect_gradients(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        GradientMap none;
        none.pixel_gradient.assign(image.valid() ? static_cast<size_t>(image.pixel_count()) : 0,
                                   -1);
        return none;
    }
    const int64_t w = image.width, h = image.height;
    // u is a 32nd of the shorter side, clamped to 4 through 64, and v is three quarters of it,
    // rounded down; a 640×480 image gives u = 15 and v = 11.
    const int64_t u = std::clamp<int64_t>(std::min(w, h) / 32, 4, 64);
    Detector d{image, w, h, u, (3 * u) / 4, {}, {}, {}, {}, {}};
    d.run();
    return std::move(d.map);
}

}  // namespace trace
