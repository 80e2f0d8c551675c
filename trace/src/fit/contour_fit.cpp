/*
 * Turns closed rings and open runs of outline points into chains of cubic segments, and chains
 * into subpaths of anchors with handles and smooth flags. Both fitters first put their input into
 * a canonical direction (and, for rings, a canonical start). They then fit it and check the
 * flattened result against the points, falling back to straight or polygon fits when it strays.
 * Results that collapse while enclosing area are retried at tighter tolerances, optionally snapped
 * to the axes, and finally reversed back to the caller's direction. snap_segments_to_axes moves
 * joints through move_joint.
 */
#include "trace/src/fit/contour_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geom/src/point_math.h"
#include "trace/src/fit/measure.h"
#include "trace/src/fit/restore.h"

namespace trace {

namespace {

// Returns nothing for an empty run or when the ends are within 1e-9; the negated comparison also
// rejects a NaN distance.
std::vector<CubicSegment> single_straight(const std::vector<Point>& run) {
    if (run.empty() || !(geom::distance(run.front(), run.back()) > 1e-9)) {
        return {};
    }
    return {straight_segment(run.front(), run.back())};
}

// Retry settings: a tighter fit tolerance that also bounds lines and circles.
FitSettings tightened(const FitSettings& s, double divisor) {
    // Example: fit_tolerance 0.6 with divisor 1.5 gives 0.4, and the line and circle tolerances
    // are then capped at 0.4.
    FitSettings t = s;
    t.fit_tolerance = s.fit_tolerance / divisor;
    t.line_tolerance = std::min(s.line_tolerance, t.fit_tolerance);
    t.circle_tolerance = std::min(s.circle_tolerance, t.fit_tolerance);
    return t;
}

// The retries are tried in this order, each one tighter: 1.5, 2.25 and 3.375.
constexpr double RETRY_DIVISORS[] = {1.5, 1.5 * 1.5, 1.5 * 1.5 * 1.5};

// Needs a non-empty chain. In a closed chain joint m wraps to joint 0; in an open chain joint m is
// the end of the last segment.
Point joint_at(const std::vector<CubicSegment>& chain, bool closed, size_t j) {
    const size_t m = chain.size();
    if (closed) {
        return chain[j % m].p0;
    }
    return j < m ? chain[j].p0 : chain[m - 1].p3;
}

}  // namespace

// Each anchor takes the start of segment k, or, for the extra open anchor, the end of the last
// segment. A handle is copied from the neighbouring control point only when that segment is not
// flagged straight; otherwise it collapses onto the anchor point.
std::optional<geom::Subpath> segments_to_subpath(const std::vector<CubicSegment>& chain,
                                                 bool closed) {
    const size_t m = chain.size();
    if (m < (closed ? 2u : 1u)) {
        return std::nullopt;
    }
    const std::vector<bool> straight = straight_segment_flags(chain);
    geom::Subpath sub;
    sub.closed = closed;
    // An open chain of m segments has m + 1 anchors; a closed chain has m, since its last end is
    // its first start.
    const size_t count = closed ? m : m + 1;
    sub.anchors.resize(count);
    for (size_t k = 0; k < count; ++k) {
        geom::Anchor& a = sub.anchors[k];
        a.point = k < m ? chain[k].p0 : chain[m - 1].p3;
        a.in_handle = a.point;
        a.out_handle = a.point;
        if (k < m && !straight[k]) {
            a.out_handle = chain[k].p1;
        }
        const bool has_before = closed || k > 0;
        if (has_before) {
            // For k = 0 in a closed chain this picks segment m - 1, the one that closes the loop.
            const size_t before = (k + m - 1) % m;
            if (!straight[before]) {
                a.in_handle = chain[before].p2;
            }
        }
        const Point in_leg = a.point - a.in_handle;
        const Point out_leg = a.out_handle - a.point;
        const double li = geom::length(in_leg);
        const double lo = geom::length(out_leg);
        // Smooth means both legs are longer than 1e-9, point the same way, and the sine of the
        // angle between them is below 0.07.
        a.smooth = li > 1e-9 && lo > 1e-9 && geom::dot(in_leg, out_leg) > 0.0 &&
                   std::fabs(geom::cross(in_leg, out_leg)) < 0.07 * li * lo;
    }
    return sub;
}

void move_joint(std::vector<CubicSegment>& chain, bool closed, size_t joint, Point to) {
    const size_t m = chain.size();
    // Joint m exists only in an open chain; anything past it is ignored.
    if (m == 0 || joint > m || (closed && joint == m)) {
        return;
    }
    // The delta is taken before any write, so both neighbouring control points shift equally and
    // the tangent directions at the joint are kept.
    const Point delta = to - joint_at(chain, closed, joint);
    if (joint < m) {
        chain[joint].p0 = to;
        chain[joint].p1 = chain[joint].p1 + delta;
    }
    if (closed || joint > 0) {
        const size_t before = (joint + m - 1) % m;
        chain[before].p3 = to;
        chain[before].p2 = chain[before].p2 + delta;
    }
}

void snap_segments_to_axes(std::vector<CubicSegment>& chain, bool closed, bool keep_ends) {
    const size_t m = chain.size();
    if (m == 0) {
        return;
    }
    // The flags are read once, before any joint moves, so later moves do not change which segments
    // are treated as straight.
    const std::vector<bool> straight = straight_segment_flags(chain);
    const bool fixed_ends = !closed && keep_ends;
    for (size_t i = 0; i < m; ++i) {
        if (!straight[i]) {
            continue;
        }
        const Point a = chain[i].p0;
        const Point b = chain[i].p3;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        // Segments shorter than 2, or with a NaN length, are left alone.
        if (!(std::hypot(dx, dy) >= 2.0)) {
            continue;
        }
        bool horizontal = false;
        // A segment counts as horizontal when its slope is at most 0.0437, and as vertical under
        // the same test with x and y swapped.
        if (std::fabs(dy) <= 0.0437 * std::fabs(dx)) {
            horizontal = true;
        } else if (!(std::fabs(dx) <= 0.0437 * std::fabs(dy))) {
            continue;
        }
        auto coord = [&](Point p) { return horizontal ? p.y : p.x; };
        // With fixed ends, the run's first start and last end must not move, so the target becomes
        // that end's own coordinate and only the other end is moved.
        const bool at_first = fixed_ends && i == 0;
        const bool at_last = fixed_ends && i == m - 1;
        // A lone segment whose two ends are both fixed cannot be snapped.
        if (at_first && at_last) {
            continue;
        }
        // Example: from (0,10) to (50,11) the target is y = 10.5, both ends lie within 1.6 of it,
        // and both move to y = 10.5.
        double target = (coord(a) + coord(b)) / 2.0;
        if (at_first) {
            target = coord(joint_at(chain, false, 0));
        } else if (at_last) {
            target = coord(joint_at(chain, false, m));
        }
        // If either end would move more than 1.6, the segment is skipped.
        if (!(std::fabs(coord(a) - target) <= 1.6 && std::fabs(coord(b) - target) <= 1.6)) {
            continue;
        }
        auto snapped = [&](Point p) {
            return horizontal ? Point{p.x, target} : Point{target, p.y};
        };
        if (!at_first) {
            move_joint(chain, closed, i, snapped(a));
        }
        if (!at_last) {
            // The last segment of a closed chain ends at joint 0.
            move_joint(chain, closed, closed ? (i + 1) % m : i + 1, snapped(b));
        }
    }
    // Moving the joints shifted p1 and p2 by their deltas, so each straight segment is rebuilt
    // from its new endpoints.
    for (size_t i = 0; i < m; ++i) {
        if (straight[i]) {
            chain[i] = straight_segment(chain[i].p0, chain[i].p3);
        }
    }
}

void fit_path_with_corners(const std::vector<Point>& run, const FitSettings& settings,
                           FitStats& stats, std::vector<CubicSegment>& out) {
    // When resampling yields nothing, the whole run becomes one straight segment.
    const auto resampled = resample_run(run, settings.resample_step);
    if (!resampled) {
        const auto line = single_straight(run);
        out.insert(out.end(), line.begin(), line.end());
        return;
    }
    const std::vector<Point>& q = resampled->points;
    const double h = resampled->step;
    const std::vector<Point> s = smooth_run(q, std::max(0.18 / h, 1.0));
    // The corner arm is counted in samples, with at least 2; the 1e15 cap keeps the cast defined.
    // Example: an arm of 3 at step 0.5 gives w = 6.
    const double wr = std::round(settings.soft_corner_arm / h);
    const auto n = static_cast<int64_t>(q.size());
    const int64_t w = wr >= 2.0 ? static_cast<int64_t>(std::min(wr, 1.0e15)) : 2;
    // The turn in degrees between the smoothed chords b-w→b and b→b+w; it is 0 where the arm does
    // not fit or the angle is NaN.
    auto angle = [&](int64_t b) {
        if (b - w < 0 || b + w >= n) {
            return 0.0;
        }
        const Point u = s[static_cast<size_t>(b)] - s[static_cast<size_t>(b - w)];
        const Point v = s[static_cast<size_t>(b + w)] - s[static_cast<size_t>(b)];
        const double a =
            std::fabs(std::atan2(geom::cross(u, v), geom::dot(u, v))) * 180.0 / std::numbers::pi;
        return std::isnan(a) ? 0.0 : a;
    };
    std::vector<int64_t> cuts{0};
    int64_t previous = 0;
    // A cut lands on a local peak of at least soft_corner_angle, which must lie more than w
    // samples past the previous cut. On a plateau, the strict test on the right picks its last
    // sample.
    for (int64_t b = w; b <= n - w - 1; ++b) {
        const double ab = angle(b);
        if (ab >= settings.soft_corner_angle && angle(b - 1) <= ab && angle(b + 1) < ab &&
            b - previous > w) {
            cuts.push_back(b);
            previous = b;
        }
    }
    // Neighbouring pieces share their cut sample, so the fitted pieces join end to end.
    cuts.push_back(n - 1);
    std::vector<CubicSegment> result;
    const double sigma = settings.smoothing / h;
    for (size_t j = 0; j + 1 < cuts.size(); ++j) {
        const auto i0 = static_cast<size_t>(cuts[j]);
        const auto i1 = static_cast<size_t>(cuts[j + 1]);
        const std::vector<Point> part(q.begin() + static_cast<ptrdiff_t>(i0),
                                      q.begin() + static_cast<ptrdiff_t>(i1) + 1);
        const size_t before = result.size();
        fit_run(part, settings, stats, result, sigma);
        // When fit_run appends nothing, a straight segment keeps the chain connected.
        if (result.size() == before && geom::distance(q[i0], q[i1]) > 1e-9) {
            result.push_back(straight_segment(q[i0], q[i1]));
        }
    }
    // A single non-finite coordinate makes the whole run one straight segment.
    if (result.empty() || !chain_is_finite(result)) {
        result = single_straight(run);
    }
    out.insert(out.end(), result.begin(), result.end());
}

std::vector<CubicSegment> fit_open_path(const std::vector<Point>& input,
                                        const FitSettings& settings, bool keep_ends) {
    if (input.empty()) {
        return {};
    }
    std::vector<Point> run = input;
    const size_t n = run.size();
    bool reversed = false;
    // The run is put in a canonical direction by comparing its ends, or its second and
    // second-to-last points when the ends coincide. A run shared by two regions is thus fitted
    // identically from either side; the reversal is undone at the end.
    if (point_less(run[n - 1], run[0])) {
        reversed = true;
    } else if (run[n - 1] == run[0] && n >= 4 && point_less(run[n - 2], run[1])) {
        reversed = true;
    }
    if (reversed) {
        std::reverse(run.begin(), run.end());
    }
    FitStats stats;
    std::vector<CubicSegment> r;
    fit_path_with_corners(run, settings, stats, r);

    // The check samples the run every 0.5, or uses the raw points if resampling fails. Every
    // 0.25-flattened point must lie within 1.5, or the run is simplified to a polyline that keeps
    // both ends.
    const auto check = resample_run(run, 0.5);
    if (!all_within_distance(flatten_segments(r, 0.25), check ? check->points : run, 1.5)) {
        std::vector<bool> keep(n, false);
        keep[0] = true;
        keep[n - 1] = true;
        simplify_polyline(run, 0, n - 1, keep, settings.fit_tolerance);
        std::vector<Point> kept;
        for (size_t i = 0; i < n; ++i) {
            if (keep[i]) {
                kept.push_back(run[i]);
            }
        }
        r = straight_segments(kept);
    }
    if (settings.snap_axes) {
        snap_segments_to_axes(r, false, keep_ends);
    }
    // This is a closed run between fixed junctions that collapsed to under 2 segments although it
    // encloses area.
    if (keep_ends && run.front() == run.back() && r.size() < 2) {
        const double area = shoelace_doubled(run) / 2.0;
        if (std::isfinite(area) && std::fabs(area) > 1e-8) {
            // Example: a fit_tolerance of 0.3 is raised to 0.5, giving a limit of 0.75.
            const double limit = 1.5 * std::max(settings.fit_tolerance, 0.5);
            bool replaced = false;
            for (const double divisor : RETRY_DIVISORS) {
                std::vector<CubicSegment> attempt;
                FitStats retry_stats;
                fit_path_with_corners(run, tightened(settings, divisor), retry_stats, attempt);
                if (outline_matches(attempt, run, limit)) {
                    r = std::move(attempt);
                    replaced = true;
                    break;
                }
            }
            // When every retry fails, each input point becomes a vertex of a straight chain.
            if (!replaced) {
                r = straight_segments(run);
            }
        }
    }
    if (reversed) {
        reverse_chain(r);
    }
    return r;
}

std::optional<std::vector<CubicSegment>> fit_bezier_path(const std::vector<Point>& ring,
                                                         const FitSettings& settings) {
    std::vector<Point> copy = ring;
    // Rings with a negative shoelace area are reversed, so the fit only ever sees one orientation.
    const bool reversed = copy.size() > 1 && shoelace_doubled(copy) < 0.0;
    if (reversed) {
        std::reverse(copy.begin(), copy.end());
    }
    if (!copy.empty()) {
        // Starting at the smallest point makes the fit independent of where the input ring began.
        size_t smallest = 0;
        for (size_t i = 1; i < copy.size(); ++i) {
            if (point_less(copy[i], copy[smallest])) {
                smallest = i;
            }
        }
        std::rotate(copy.begin(), copy.begin() + static_cast<ptrdiff_t>(smallest), copy.end());
    }
    FitStats stats;
    auto fitted = fit_polyline(copy, settings, stats);
    if (!fitted) {
        return std::nullopt;
    }
    std::vector<CubicSegment> r = std::move(*fitted);
    // The proximity check runs only when fit_polyline reports fallbacks.
    if (stats.fallbacks != 0) {
        const auto check = resample_ring(copy, 0.5);
        if (!all_within_distance(flatten_segments(r, 0.25), check ? check->points : copy, 1.5)) {
            r = polygon_fit(copy, settings.fit_tolerance);
        }
    }
    const size_t n = copy.size();
    if (r.size() <= 1) {
        bool replaced = false;
        if (n >= 2) {
            const double limit = 1.5 * std::max(settings.fit_tolerance, 0.5);
            // The point farthest from copy[0] splits the ring into two halves; on ties the
            // earliest point wins.
            size_t far = 0;
            double far_d = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const double d = geom::distance(copy[i], copy[0]);
                if (d > far_d) {
                    far_d = d;
                    far = i;
                }
            }
            // Only the first candidate that matches the outline is kept; later ones are ignored.
            auto take = [&](std::vector<CubicSegment> candidate) {
                if (!replaced && outline_matches(candidate, copy, limit)) {
                    r = std::move(candidate);
                    replaced = true;
                }
            };
            for (const double divisor : RETRY_DIVISORS) {
                if (replaced) {
                    break;
                }
                FitStats retry_stats;
                if (auto c = fit_polyline(copy, tightened(settings, divisor), retry_stats)) {
                    take(std::move(*c));
                }
            }
            if (!replaced) {
                // Both halves contain the far point, and the second half ends back at copy[0], so
                // together they close the ring.
                std::vector<Point> first_half(copy.begin(),
                                              copy.begin() + static_cast<ptrdiff_t>(far) + 1);
                std::vector<Point> second_half(copy.begin() + static_cast<ptrdiff_t>(far),
                                               copy.end());
                second_half.push_back(copy[0]);
                std::vector<CubicSegment> halves;
                for (const std::vector<Point>* half : {&first_half, &second_half}) {
                    const std::vector<Point>& h = *half;
                    const bool finite =
                        std::all_of(h.begin(), h.end(), [](Point p) { return geom::is_finite(p); });
                    if (!finite) {
                        continue;
                    }
                    const size_t m = h.size();
                    // Each tangent aims from its end toward the point reach samples inward.
                    // Example: m = 10 gives reach 2, so t1 points toward h[2] and t2 toward h[7].
                    const size_t reach = m / 4 + (m < 4 ? 1 : 0);
                    auto unit = [](Point v) {
                        const double l = geom::length(v);
                        return l >= 1e-12 ? v / l : Point{1.0, 0.0};
                    };
                    const Point t1 = unit(h[std::min(m - 1, reach)] - h[0]);
                    const Point t2 = unit(h[m - 1 >= reach ? m - 1 - reach : 0] - h[m - 1]);
                    // An infinite tolerance accepts any finite error at once, so each half
                    // normally becomes a single least-squares cubic.
                    fit_cubic_recursive(h, 0, halves, t1, t2,
                                        std::numeric_limits<double>::infinity());
                }
                take(std::move(halves));
            }
            // Polygon fits are tried at falling tolerances until one matches the outline.
            for (const double divisor : {1.0, 2.0, 4.0, 8.0}) {
                if (replaced) {
                    break;
                }
                take(polygon_fit(copy, settings.fit_tolerance / divisor));
            }
        }
        if (!replaced) {
            r = polygon_fit(copy, 0.0);
        }
    }
    if (settings.snap_axes) {
        snap_segments_to_axes(r, true, false);
    }
    const double ring_area = shoelace_doubled(copy) / 2.0;
    // If the ring encloses area but the chain's area is below 1e-8 or NaN, the chain is replaced
    // by a zero-tolerance polygon fit.
    if (std::fabs(ring_area) > 1e-8 &&
        (r.empty() || !(std::fabs(chain_signed_area(r, r.front().p0)) >= 1e-8))) {
        r = polygon_fit(copy, 0.0);
    }
    // Only the direction is restored here; the rotated start point stays.
    if (reversed) {
        reverse_chain(r);
    }
    return r;
}

}  // namespace trace
