/*
 * Rebuilds a closed outline from its points as a chain of cubics. restore_shape resamples the ring
 * evenly and puts back hard corners where two straight arms meet, replacing a band of points with
 * the arms' intersection. It then picks soft corners at peaks of the turning angle and fits each
 * stretch between corners with fit_run. Without corners, the whole ring becomes a full circle or
 * one recursive cubic fit. A result is kept only if it and the reference lie within
 * check_tolerance of each other both ways. fit_polyline tries the settings, then a plainer copy,
 * then a direct fit on the raw points.
 */
#include "trace/src/fit/restore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geom/src/point_math.h"
#include "trace/src/fit/measure.h"

namespace trace {

namespace {

constexpr double DEG = 180.0 / std::numbers::pi;

// Nearest integer, halves away from zero; negative results become 0.
int64_t nint(double v) {
    // std::round takes halves away from zero, so nint(2.5) = 3; NaN, zero and negatives give 0,
    // and the cap keeps the conversion in range.
    const double r = std::round(v);
    if (!(r > 0.0)) {
        return 0;
    }
    return static_cast<int64_t>(std::min(r, 1.0e15));
}

// Wraps i into [0, n); n must be positive. Example: wrap(-3, 10) = 7, wrap(13, 10) = 3, and
// wrap(25, 10) = 5 through the general modulo.
int64_t wrap(int64_t i, int64_t n) {
    // Nearly every index is at most one turn out: no division for those.
    if (i >= 0) {
        if (i < n) {
            return i;
        }
        if (i - n < n) {
            return i - n;
        }
    } else if (i + n >= 0) {
        return i + n;
    }
    return ((i % n) + n) % n;
}

bool all_finite(const std::vector<Point>& pts) {
    return std::all_of(pts.begin(), pts.end(), [](Point p) { return geom::is_finite(p); });
}

void add_counters(FitStats& to, const FitStats& from) {
    to.hard_corners += from.hard_corners;
    to.straight_runs += from.straight_runs;
    to.arc_runs += from.arc_runs;
    to.full_circles += from.full_circles;
}

struct HardCorner {
    int64_t index = 0;
    Point point;
};

// Hard corners: where two straight arms meet at a clear angle, the corner is
// put back at the intersection of their lines.
std::vector<HardCorner> find_hard_corners(const std::vector<Point>& r, const std::vector<Point>& s,
                                          double step, const CornerRestore& cr) {
    const auto n = static_cast<int64_t>(s.size());
    // k is about one unit of length in points, at least 3; with step 0.1, k = 10.
    const int64_t k = std::max<int64_t>(3, nint(1.0 / step));
    // Passing corner_angle as the floor lets points clearly below it skip the arc tangent; they
    // read 0 and never become candidates.
    const std::vector<double> angle =
        ring_turning_angles_from(s, static_cast<size_t>(k), cr.corner_angle);
    // Sharpest first; only the points sharp enough to be corners are ordered.
    std::vector<int64_t> order;
    for (int64_t i = 0; i < n; ++i) {
        // Negated test: points at or above corner_angle are kept.
        if (!(angle[static_cast<size_t>(i)] < cr.corner_angle)) {
            order.push_back(i);
        }
    }
    // stable_sort keeps ties in index order.
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
        return angle[static_cast<size_t>(a)] > angle[static_cast<size_t>(b)];
    });
    // Each chosen point marks q points on either side (about 1.5 units, at most half the ring), so
    // weaker points there are skipped.
    const int64_t q = std::min(n / 2, nint(1.5 / step));
    std::vector<bool> marked(static_cast<size_t>(n), false);
    std::vector<int64_t> cand;
    for (const int64_t i : order) {
        if (marked[static_cast<size_t>(i)]) {
            continue;
        }
        cand.push_back(i);
        for (int64_t l = -q; l <= q; ++l) {
            marked[static_cast<size_t>(wrap(i + l, n))] = true;
        }
    }
    // Back in ring order, so each candidate's neighbours are the ones just before and after it.
    std::sort(cand.begin(), cand.end());

    // w points on each side of the corner are left out of both arms; cap bounds an arm's reach,
    // and shortest, w plus about 0.8 units, is the least reach accepted.
    const int64_t w = nint(cr.corner_gap / step);
    const int64_t cap = nint(cr.corner_arm / step);
    const int64_t shortest = w + nint(0.8 / step);
    const auto m = static_cast<int64_t>(cand.size());
    std::vector<HardCorner> accepted;
    for (int64_t j = 0; j < m; ++j) {
        const int64_t c = cand[static_cast<size_t>(j)];
        // A lone candidate sees the whole ring on both sides.
        int64_t dl = n;
        int64_t dr = n;
        if (m > 1) {
            dl = wrap(c - cand[static_cast<size_t>(wrap(j - 1, m))], n);
            dr = wrap(cand[static_cast<size_t>((j + 1) % m)] - c, n);
        }
        // Each arm reaches half the gap to the neighbouring candidate plus w / 2: gaps 40 and 60
        // with w 3 and a large cap give arm min(21, 31) = 21.
        const int64_t arm = std::min({dl / 2 + w / 2, dr / 2 + w / 2, cap});
        if (!(shortest <= arm && arm < n / 2)) {
            continue;
        }
        std::vector<Point> left;
        std::vector<Point> right;
        // The left arm runs from c - arm to c - w and the right arm from c + w to c + arm, both
        // wrapped round the ring.
        for (int64_t t = c - arm; t <= c - w; ++t) {
            left.push_back(s[static_cast<size_t>(wrap(t, n))]);
        }
        for (int64_t t = c + w; t <= c + arm; ++t) {
            right.push_back(s[static_cast<size_t>(wrap(t, n))]);
        }
        const auto l1 = fit_line(left);
        const auto l2 = fit_line(right);
        if (!l1 || !l2 || l1->residual > cr.arm_tolerance || l2->residual > cr.arm_tolerance) {
            continue;
        }
        const Point d1 = l1->direction;
        const Point d2 = l2->direction;
        // The angle between the two fitted directions, in degrees; turns above 160 are refused.
        const double turn = std::acos(std::clamp(geom::dot(d1, d2), -1.0, 1.0)) * DEG;
        if (!(turn >= cr.corner_turn && turn <= 160.0)) {
            continue;
        }
        // Near-parallel lines have no usable intersection.
        const double den = geom::cross(d1, d2);
        if (!(std::fabs(den) >= 1e-6)) {
            continue;
        }
        // Intersection of the lines centre1 + t·d1 and centre2 + u·d2, solved with cross products.
        const Point x = l1->centre + d1 * (geom::cross(l2->centre - l1->centre, d2) / den);
        // The restored corner may not move more than corner_shift from the resampled point before
        // smoothing.
        if (!geom::is_finite(x) ||
            !(geom::distance(x, r[static_cast<size_t>(c)]) <= cr.corner_shift)) {
            continue;
        }
        // Corners must be more than 2w + 1 points apart so that their replaced bands do not
        // overlap; the wrap-around pair is checked after the loop.
        if (!accepted.empty() && !(wrap(c - accepted.back().index, n) > 2 * w + 1)) {
            continue;
        }
        accepted.push_back({c, x});
    }
    if (accepted.size() >= 2 &&
        wrap(accepted.front().index - accepted.back().index, n) <= 2 * w + 1) {
        accepted.pop_back();
    }
    // The ring rebuild needs the gap as well.
    for (HardCorner& h : accepted) {
        // With w 3, corner 50 becomes start 47, and the caller replaces points 47..53 by the one
        // intersection.
        h.index = h.index - w;
    }
    return accepted;
}

}  // namespace

std::vector<double> ring_turning_angles(const std::vector<Point>& ring, size_t k) {
    return ring_turning_angles_from(ring, k, 0.0);
}

// Each angle is the turn, 0 to 180 degrees, between the chord from k points back and the chord to
// k points ahead. Points surely turning less than least read 0, and least outside (0, 90) turns
// that shortcut off, because the bound is then -1. Example: least 30 with chords (1, 0) and (1,
// 0.5) gives |cross| 0.5 < 0.577, so 0 instead of 26.6.
std::vector<double> ring_turning_angles_from(const std::vector<Point>& ring, size_t k,
                                             double least) {
    const auto n = static_cast<int64_t>(ring.size());
    std::vector<double> out(ring.size(), 0.0);
    const auto kk = static_cast<int64_t>(k);
    // A turn whose tangent is a millionth under least's is surely under it,
    // whatever the rounding of the arc tangent.
    const double tangent =
        least > 0.0 && least < 90.0 ? std::tan(least / DEG) * (1.0 - 1e-6) : -1.0;
    for (int64_t i = 0; i < n; ++i) {
        const Point p = ring[static_cast<size_t>(i)];
        const Point a = p - ring[static_cast<size_t>(wrap(i - kk, n))];
        const Point b = ring[static_cast<size_t>(wrap(i + kk, n))] - p;
        const double cross = geom::cross(a, b);
        const double dot = geom::dot(a, b);
        if (dot > 0.0 && std::fabs(cross) < dot * tangent) {
            continue;
        }
        const double v = std::fabs(std::atan2(cross, dot)) * DEG;
        // NaN from non-finite points reads as no turn.
        out[static_cast<size_t>(i)] = std::isnan(v) ? 0.0 : v;
    }
    return out;
}

std::optional<std::vector<CubicSegment>> restore_shape(const std::vector<Point>& points,
                                                       const std::vector<Point>& reference,
                                                       const FitSettings& settings,
                                                       FitStats& stats) {
    auto resampled = resample_ring(points, settings.resample_step);
    if (!resampled) {
        return std::nullopt;
    }
    std::vector<Point> r = std::move(resampled->points);
    const double s = resampled->step;
    // sm is a smoothed copy used to find hard corners; its width argument is 0.18 over the
    // spacing, at least 1.
    std::vector<Point> sm = smooth_ring(r, std::max(0.18 / s, 1.0));

    std::vector<int64_t> corners;
    // Corner restore needs the smoothed ring index for index with r, because candidates found on
    // sm are checked against r.
    if (settings.corner_restore && s > 0.0 && r.size() >= 16 && sm.size() == r.size()) {
        const int64_t w = nint(settings.corner_restore->corner_gap / s);
        const std::vector<HardCorner> hard = find_hard_corners(r, sm, s, *settings.corner_restore);
        if (!hard.empty()) {
            const auto n = static_cast<int64_t>(r.size());
            std::vector<int> role(r.size(), 0);  // 0 keep, 1 removed, 2 becomes a corner
            std::vector<Point> replacement(r.size());
            for (const HardCorner& h : hard) {
                // Each band is 2w + 1 points from the shifted index; the spacing kept in
                // find_hard_corners keeps bands of different corners apart.
                for (int64_t t = h.index; t <= h.index + 2 * w; ++t) {
                    role[static_cast<size_t>(wrap(t, n))] = 1;
                }
                const auto at = static_cast<size_t>(wrap(h.index, n));
                role[at] = 2;
                replacement[at] = h.point;
            }
            std::vector<Point> rebuilt;
            for (size_t i = 0; i < r.size(); ++i) {
                if (role[i] == 2) {
                    // Corner positions are recorded as indices into the rebuilt ring.
                    corners.push_back(static_cast<int64_t>(rebuilt.size()));
                    rebuilt.push_back(replacement[i]);
                } else if (role[i] == 0) {
                    rebuilt.push_back(r[i]);
                }
            }
            stats.hard_corners += hard.size();
            // From here sm is the rebuilt, unsmoothed ring, so the soft-corner search and all
            // corner indices use the rebuilt numbering.
            sm = rebuilt;
            r = std::move(rebuilt);
        }
    }
    const auto n = static_cast<int64_t>(sm.size());

    if (sm.size() >= 8) {
        int64_t w2 = nint(settings.soft_corner_arm / s);
        if (w2 < 3) {
            w2 = 2;
        }
        // Only angles from the soft-corner angle up decide anything below.
        const std::vector<double> a =
            ring_turning_angles_from(sm, static_cast<size_t>(w2), settings.soft_corner_angle);
        std::vector<int64_t> soft;
        for (int64_t i = 0; i < n; ++i) {
            const double ai = a[static_cast<size_t>(i)];
            // Local maxima at or above soft_corner_angle: >= on the left and > on the right picks
            // the last point of a plateau, and a maximum within w2 after the previous one is
            // skipped.
            if (ai >= settings.soft_corner_angle && ai >= a[static_cast<size_t>(wrap(i - 1, n))] &&
                ai > a[static_cast<size_t>(wrap(i + 1, n))] &&
                (soft.empty() || i - soft.back() > w2)) {
                soft.push_back(i);
            }
        }
        // The last soft corner is dropped when it lies within w2 of the first across the wrap.
        if (soft.size() >= 2 && n + soft.front() - soft.back() <= w2) {
            soft.pop_back();
        }
        corners.insert(corners.end(), soft.begin(), soft.end());
    }
    // Hard and soft corners share one numbering, so equal indices are merged.
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());

    // The smoothing width in points.
    const double sigma = settings.smoothing / s;
    std::vector<CubicSegment> result;
    if (!corners.empty()) {
        const size_t k = corners.size();
        const auto rn = static_cast<int64_t>(r.size());
        // Run j goes from corner j - 1 to corner j inclusive, wrapping round: with corners 10 and
        // 40 in 100 points, the runs are 10..40 (31 points) and 40..10 (71 points). A single
        // corner gives one run over the whole ring, with that point at both ends.
        for (size_t j = 1; j <= k; ++j) {
            const int64_t f = corners[j - 1];
            const int64_t m = corners[j % k];
            int64_t count = m - f + 1;
            if (m <= f) {
                count += rn;
            }
            std::vector<Point> run;
            run.reserve(static_cast<size_t>(count));
            for (int64_t t = 0; t < count; ++t) {
                run.push_back(r[static_cast<size_t>(wrap(f + t, rn))]);
            }
            fit_run(run, settings, stats, result, sigma);
        }
        if (result.empty()) {
            return std::nullopt;
        }
    } else {
        // Without corners, the whole ring is smoothed and fitted as one closed shape.
        const std::vector<Point> s2 = smooth_ring(r, sigma);
        bool circled = false;
        if (settings.snap_lines) {
            const auto circle = fit_circle(s2);
            // A snug circle of radius over 2.5 becomes one full turn from the first point's angle,
            // in the direction that the sign of arc_turn gives.
            if (circle && circle->radius > 2.5 && settings.circle_tolerance > circle->residual &&
                !s2.empty()) {
                const Point c = circle->centre;
                const double a0 = std::atan2(s2[0].y - c.y, s2[0].x - c.x);
                const double full = 2.0 * std::numbers::pi;
                stats.full_circles += 1;
                result = arc_segments(c, circle->radius, a0,
                                      arc_turn(s2, c) >= 0.0 ? a0 + full : a0 - full);
                circled = true;
            }
        }
        if (!circled) {
            if (s2.size() < 2) {
                return std::nullopt;
            }
            // The chord across the first point, from the last point to the second, sets the
            // tangent at both ends of the closed fit: forward at the start and reversed at the
            // end.
            const Point v = s2[1] - s2.back();
            const double len = geom::length(v);
            if (!(len > 1e-12)) {
                return std::nullopt;
            }
            std::vector<Point> closed = s2;
            closed.push_back(s2[0]);
            if (settings.fit_tolerance > 0.0 && all_finite(closed)) {
                fit_cubic_recursive(closed, 0, result, v / len, -v / len, settings.fit_tolerance);
            }
        }
    }

    if (result.empty() || !chain_is_finite(result)) {
        return std::nullopt;
    }
    // flatten_tolerance is used as the sampling step.
    const std::vector<Point> flat = flatten_segments(result, settings.flatten_tolerance);
    // The check goes both ways, so the chain must neither stray from the reference nor leave any
    // part of it uncovered.
    if (all_within_distance(flat, reference, settings.check_tolerance) &&
        all_within_distance(reference, flat, settings.check_tolerance)) {
        return result;
    }
    return std::nullopt;
}

std::optional<std::vector<CubicSegment>> fit_polyline(const std::vector<Point>& points,
                                                      const FitSettings& settings,
                                                      FitStats& stats) {
    const size_t n = points.size();
    if (n < 3 || !all_finite(points)) {
        return std::nullopt;
    }
    // Reference points spaced flatten_tolerance / 0.3 apart (1 unit for a tolerance of 0.3), or
    // the raw points when resampling fails.
    auto resampled = resample_ring(points, settings.flatten_tolerance / 0.3);
    const std::vector<Point>& reference = resampled ? resampled->points : points;
    // Counters go into local first and reach stats only for an attempt that succeeds; fallbacks is
    // counted directly and is not part of add_counters.
    FitStats local;
    if (auto chain = restore_shape(points, reference, settings, local)) {
        add_counters(stats, local);
        return chain;
    }
    // Second try, with corner_restore cleared and snap_lines off.
    FitSettings plain = settings;
    plain.corner_restore.reset();
    plain.snap_lines = false;
    local = FitStats{};
    if (auto chain = restore_shape(points, reference, plain, local)) {
        add_counters(stats, local);
        return chain;
    }
    stats.fallbacks += 1;
    // Last resort on the raw points, with the tangent from the chord across points[0] and no
    // reference check.
    const Point v = points[1] - points[n - 1];
    const double len = geom::length(v);
    if (!(len > 1e-12) || !(settings.fit_tolerance > 0.0)) {
        return std::nullopt;
    }
    std::vector<Point> closed = points;
    closed.push_back(points[0]);
    std::vector<CubicSegment> chain;
    fit_cubic_recursive(closed, 0, chain, v / len, -v / len, settings.fit_tolerance);
    if (chain.empty() || !chain_is_finite(chain)) {
        return std::nullopt;
    }
    return chain;
}

}  // namespace trace
