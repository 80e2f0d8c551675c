/*
 * Replaces sharp anchors of subpaths with rounded, concave or straight corner cuts. apply_corners
 * first collects a CornerRecord for each eligible anchor of every subpath, numbered by a running
 * global anchor index. corner_radius_limits then shrinks each requested radius so that
 * neighbouring cuts do not overrun the arm they share. Each cut is built by corner_geometry, the
 * adjoining segments are trimmed by trimmed_segment_handles, and each cut anchor is split into two
 * anchors, A and B, joined by the corner curve. Radii and kinds are looked up by global index, and
 * sources gives each output anchor the global index it came from.
 */
#include "geom/src/corners.h"

#include <algorithm>
#include <cmath>

#include "geom/src/path.h"
#include "geom/src/point_math.h"

namespace geom {
namespace {

double requested_radius(const std::vector<double>& radii, size_t index) {
    // std::max keeps the 0 when the entry is NaN.
    return index < radii.size() ? std::max(0.0, radii[index]) : 0.0;
}

// Anchors past the end of kinds default to Rounded.
CornerKind kind_at(const std::vector<CornerKind>& kinds, size_t index) {
    return index < kinds.size() ? kinds[index] : CornerKind::Rounded;
}

// Binary search on index, so records must be sorted by index; apply_corners builds them in anchor
// order, which keeps this true.
const CornerRecord* find_record(const std::vector<CornerRecord>& records, size_t index) {
    auto it = std::lower_bound(records.begin(), records.end(), index,
                               [](const CornerRecord& r, size_t i) { return r.index < i; });
    return it != records.end() && it->index == index ? &*it : nullptr;
}

// (4/3)·tan(α/4) with cos α = c, written without the tangent.
double arc_handle_factor(double m, double c) {
    // Near m = 0 the arms meet at a right angle, and the fixed quarter-circle constant is used.
    if (std::fabs(m) < 1e-12) {
        return KAPPA;
    }
    // Clamping keeps rounding just outside [−1, 1] from making a square root NaN.
    c = std::clamp(c, -1.0, 1.0);
    // Half-angle identity tan(α/4) = sin(α/2) / (cos(α/2) + 1) for α in [0, π]; for example, c = 0
    // gives 0.7071 / 1.7071 · 4/3 ≈ 0.5523.
    return (4.0 / 3.0) * std::sqrt((1.0 - c) / 2.0) / (std::sqrt((1.0 + c) / 2.0) + 1.0);
}

Point unit_or_zero(Point v) {
    const double len = length(v);
    return len > 1e-9 ? v / len : Point{0.0, 0.0};
}

}  // namespace

std::optional<CornerRecord> corner_record(const Subpath& s, size_t anchor, size_t global_offset) {
    const size_t n = s.anchors.size();
    if (n < 2 || anchor >= n) {
        return std::nullopt;
    }
    // An open subpath's end anchors have only one arm, so they cannot be cornered.
    if (!s.closed && (anchor == 0 || anchor == n - 1)) {
        return std::nullopt;
    }
    const size_t prev = (anchor + n - 1) % n;
    const size_t next = (anchor + 1) % n;
    const Anchor& here = s.anchors[anchor];
    if (here.smooth) {
        return std::nullopt;
    }
    const Anchor& before = s.anchors[prev];
    const Anchor& after = s.anchors[next];
    CornerRecord r;
    // The incoming segment is reversed so that both cubics start at the corner, and d and e both
    // point away from it along their arms.
    r.incoming_reversed = {here.point, here.in_handle, before.out_handle, before.point};
    r.outgoing = {here.point, here.out_handle, after.in_handle, after.point};
    const std::optional<Point> d = start_direction(r.incoming_reversed);
    const std::optional<Point> e = start_direction(r.outgoing);
    if (!d || !e) {
        return std::nullopt;
    }
    r.incoming_length = cubic_length(r.incoming_reversed);
    r.outgoing_length = cubic_length(r.outgoing);
    if (!std::isfinite(r.incoming_length) || !std::isfinite(r.outgoing_length) ||
        !(r.incoming_length > 1e-9) || !(r.outgoing_length > 1e-9)) {
        return std::nullopt;
    }
    // Arms that are nearly parallel or antiparallel have no corner to cut, and the setback divides
    // by this cross product.
    if (!(std::fabs(cross(*d, *e)) > 1e-6)) {
        return std::nullopt;
    }
    r.corner = here.point;
    r.d = *d;
    r.e = *e;
    r.index = global_offset + anchor;
    r.previous_index = global_offset + prev;
    r.next_index = global_offset + next;
    return r;
}

double corner_setback(const CornerRecord& r, double radius) {
    // For unit directions this is radius · cot(θ/2), where θ is the angle between the arms; at a
    // right angle the setback equals the radius.
    return radius * (dot(r.d, r.e) + 1.0) / std::fabs(cross(r.d, r.e));
}

std::vector<double> corner_radius_limits(const std::vector<CornerRecord>& records,
                                         const std::vector<double>& radii) {
    std::vector<double> out;
    out.reserve(records.size());
    // The setback the neighbouring corner would take at its full requested radius, or 0 when that
    // neighbour is not a corner.
    auto claimed = [&](size_t index) {
        const CornerRecord* n = find_record(records, index);
        if (n == nullptr) {
            return 0.0;
        }
        return std::max(0.0, corner_setback(*n, requested_radius(radii, n->index)));
    };
    for (const CornerRecord& r : records) {
        const double wanted = requested_radius(radii, r.index);
        // Half of each arm stays available whatever the neighbour claims.
        const double in_available =
            std::max(r.incoming_length - claimed(r.previous_index), r.incoming_length / 2.0);
        const double out_available =
            std::max(r.outgoing_length - claimed(r.next_index), r.outgoing_length / 2.0);
        const double available = std::min(in_available, out_available);
        // Inverts corner_setback, giving the radius whose setback equals the available arm. For
        // example, arms of 10 and 6 with neighbour claims of 7 and 0 give max(3, 5) = 5 and max(6,
        // 3) = 6, so a right angle is limited to 5.
        const double limit = std::fabs(cross(r.d, r.e)) * available / (dot(r.d, r.e) + 1.0);
        out.push_back(std::min(wanted, limit));
    }
    return out;
}

CornerCut corner_geometry(const CornerRecord& r, CornerKind kind, double radius) {
    const double s = corner_setback(r, radius);
    // A and B lie at arc length s from the corner along each arm, and t_a and t_b are their
    // parameters on those cubics.
    const PointAtLength at_a = point_at_length(r.incoming_reversed, s, r.d);
    const PointAtLength at_b = point_at_length(r.outgoing, s, r.e);
    const Point a = at_a.point;
    const Point b = at_b.point;
    const Point g = at_a.tangent;
    const Point l = at_b.tangent;
    const double m = dot(g, l);
    CornerCut cut{a, b, a, b, at_a.t, at_b.t};
    if (kind == CornerKind::Rounded) {
        // The arc sweeps π minus the angle between the tangents, so its cosine is −m.
        const double w = arc_handle_factor(m, -m);
        double len_a = 0.0;
        double len_b = 0.0;
        if (segment_straight(r.incoming_reversed) && segment_straight(r.outgoing)) {
            len_a = len_b = radius * w;
        } else {
            // Distances from A and B back along their tangents to where the
            // tangent lines meet.
            const double gl = cross(g, l);
            // Solves a − λa·g = b − λb·l by crossing both sides with l, and then with g.
            const double lambda_a = cross(a - b, l) / gl;
            const double lambda_b = cross(a - b, g) / gl;
            if (std::isfinite(lambda_a) && std::isfinite(lambda_b) && lambda_a > 1e-9 &&
                lambda_b > 1e-9 && std::fabs(gl) > 1e-6) {
                // Dividing by tan(φ/2) = |gl| / (1 − m) turns each tangent-intersection distance
                // into a handle length, so handles that meet symmetrically reproduce the
                // straight-arm case.
                const double k = (1.0 - m) * w / std::fabs(gl);
                len_a = lambda_a * k;
                len_b = lambda_b * k;
            } else {
                // Used when the tangent lines meet behind A or B or are almost parallel; handles
                // are then a third of the chord.
                len_a = len_b = distance(a, b) / 3.0;
            }
        }
        cut.handle_a = a - g * len_a;
        cut.handle_b = b - l * len_b;
    } else if (kind == CornerKind::Concave) {
        const double len = s * arc_handle_factor(m, m);
        // Each handle points along the other tangent with its component along its own tangent
        // removed, so a concave cut bulges toward the corner. Parallel tangents give zero-length
        // handles.
        cut.handle_a = a + unit_or_zero(l - g * m) * len;
        cut.handle_b = b + unit_or_zero(g - l * m) * len;
    }
    return cut;
}

// Segment k runs from anchor k to anchor (k + 1) mod n, so its start is trimmed by cut k and its
// end by cut k + 1.
std::vector<SegmentHandles> trimmed_segment_handles(
    const Subpath& s, const std::vector<std::optional<CornerCut>>& cuts) {
    const size_t n = s.anchors.size();
    const size_t segments = segment_count(s);
    auto cut_at = [&](size_t i) -> const std::optional<CornerCut>& {
        // Indices past the end of cuts count as uncut.
        static const std::optional<CornerCut> none;
        return i < cuts.size() ? cuts[i] : none;
    };
    std::vector<SegmentHandles> out;
    out.reserve(segments);
    for (size_t k = 0; k < segments; ++k) {
        const Cubic c = subpath_segment(s, k);
        const std::optional<CornerCut>& start = cut_at(k);
        const std::optional<CornerCut>& end = cut_at((k + 1) % n);
        if (segment_straight(c)) {
            // Straight segments stay straight, with handles set on their new endpoints.
            out.push_back({start ? start->b : c.p0, end ? end->a : c.p3});
            continue;
        }
        const double a = start ? start->t_b : 0.0;
        // t_a is measured on the reversed incoming cubic, so it maps to 1 − t_a here; for example,
        // t_b = 0.2 and t_a = 0.3 keep the portion 0.2 to 0.7.
        double b = end ? 1.0 - end->t_a : 1.0;
        if (b < a) {
            // When the two cuts overlap, the remaining piece collapses to a single point instead
            // of being reversed.
            b = a;
        }
        const Cubic piece = cubic_portion(c, a, b);
        out.push_back({piece.p1, piece.p2});
    }
    return out;
}

CorneredPaths apply_corners(const std::vector<Subpath>& subpaths, const std::vector<double>& radii,
                            const std::vector<CornerKind>& kinds) {
    std::vector<CornerRecord> records;
    size_t offset = 0;
    for (const Subpath& s : subpaths) {
        for (size_t i = 0; i < s.anchors.size(); ++i) {
            if (std::optional<CornerRecord> r = corner_record(s, i, offset)) {
                records.push_back(*r);
            }
        }
        offset += s.anchors.size();
    }
    const std::vector<double> usable = corner_radius_limits(records, radii);

    CorneredPaths out;
    out.subpaths.reserve(subpaths.size());
    out.sources.reserve(subpaths.size());
    size_t next_record = 0;
    offset = 0;
    for (const Subpath& s : subpaths) {
        const size_t n = s.anchors.size();
        std::vector<std::optional<CornerCut>> cuts(n);
        // Records are sorted by global index, so one cursor walks them in step with the subpaths.
        for (; next_record < records.size() && records[next_record].index < offset + n;
             ++next_record) {
            const CornerRecord& r = records[next_record];
            const double radius = usable[next_record];
            // Radii at or below 1e-9 leave the anchor sharp.
            if (radius > 1e-9) {
                cuts[r.index - offset] = corner_geometry(r, kind_at(kinds, r.index), radius);
            }
        }
        const std::vector<SegmentHandles> trimmed = trimmed_segment_handles(s, cuts);
        const size_t segments = trimmed.size();

        Subpath result;
        result.closed = s.closed;
        std::vector<size_t> sources;
        // A closed ring whose first anchor is cut starts at that corner's B.
        const bool first_cut_wraps = s.closed && n > 0 && cuts[0].has_value();
        std::optional<Anchor> wrapped_a;
        for (size_t i = 0; i < n; ++i) {
            const Anchor& old = s.anchors[i];
            // On an open subpath the first anchor has no incoming segment and keeps its own
            // in-handle.
            const bool has_in = s.closed ? segments > 0 : i > 0 && segments > 0;
            const size_t in_segment = (i + n - 1) % n;
            const bool has_out = i < segments;
            const Point in_handle = has_in ? trimmed[in_segment].in_handle : old.in_handle;
            const Point out_handle = has_out ? trimmed[i].out_handle : old.out_handle;
            if (!cuts[i]) {
                result.anchors.push_back({old.point, in_handle, out_handle, old.smooth});
                sources.push_back(offset + i);
                continue;
            }
            const CornerCut& cut = *cuts[i];
            // A ends the trimmed incoming segment and B starts the trimmed outgoing one, so the
            // segment from A to B is the corner curve.
            const Anchor a{cut.a, in_handle, cut.handle_a, false};
            const Anchor b{cut.b, cut.handle_b, out_handle, false};
            if (i == 0 && first_cut_wraps) {
                // Moving A0 to the end makes the ring start at B0, and the corner curve becomes
                // the closing segment from A0 back to B0.
                wrapped_a = a;
            } else {
                result.anchors.push_back(a);
                sources.push_back(offset + i);
            }
            result.anchors.push_back(b);
            sources.push_back(offset + i);
        }
        if (wrapped_a) {
            result.anchors.push_back(*wrapped_a);
            sources.push_back(offset);
        }
        out.subpaths.push_back(std::move(result));
        out.sources.push_back(std::move(sources));
        offset += n;
    }
    return out;
}

std::vector<Subpath> cornered_rectangle_subpaths(Point a, Point b,
                                                 const std::array<double, 4>& radii,
                                                 const std::array<CornerKind, 4>& kinds) {
    // radii[i] and kinds[i] apply to global anchor index i of the rectangle's subpaths; the
    // sources mapping is dropped.
    return apply_corners(rectangle_subpath(a, b), std::vector<double>(radii.begin(), radii.end()),
                         std::vector<CornerKind>(kinds.begin(), kinds.end()))
        .subpaths;
}

}  // namespace geom
