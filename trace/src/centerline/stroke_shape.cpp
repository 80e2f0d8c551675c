/*
 * Turns one component's skeleton graph into fitted centre-line strokes that share one width and
 * one cap style. shape_strokes moves edge points across the stroke to the middle of the colour run
 * the image shows there, and collects a width sample per moved point; the median sample becomes
 * the width. With that width, free ends are straightened, measured for cap shape and moved to
 * where the colour ends, then every edge is fitted to a subpath, more loosely when few samples saw
 * anti-aliased pixels. centerline_strokes runs the chain: thinning, graph building, ring tracing,
 * simplification, then shaping.
 */
#include "trace/src/centerline/stroke_shape.h"

#include <algorithm>
#include <cmath>

#include "geom/src/point_math.h"
#include "trace/src/centerline/graph_simplify.h"
#include "trace/src/fit/contour_fit.h"

namespace trace {

namespace {

using geom::cross;
using geom::dot;
using geom::length;
using geom::Point;

// Below this the surroundings hold no clear stroke edge.
constexpr double MIN_CONTRAST = 24.0;

// Also fails on an invalid image; every distance_at call is guarded by it.
bool inside(const geom::RgbaImage& image, int64_t x, int64_t y) {
    return image.valid() && x >= 0 && y >= 0 && x < static_cast<int64_t>(image.width) &&
           y < static_cast<int64_t>(image.height);
}

// Euclidean RGB distance to the stroke colour, ignoring alpha. Example: a pixel off by (30, 40, 0)
// is 50 away.
double distance_at(const geom::RgbaImage& image, const StrokeColour& colour, int64_t x, int64_t y) {
    const uint8_t* p = image.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const double dr = p[0] - colour[0];
    const double dg = p[1] - colour[1];
    const double db = p[2] - colour[2];
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// How much of the pixel shows the stroke colour, given the local contrast.
double weight(double distance, double contrast) {
    // Example: contrast 100 and distance 25 give 0.75, and distances at or beyond the contrast
    // give 0. Callers pass only contrasts of at least MIN_CONTRAST, so the divisor is never zero.
    return std::min(std::max(1.0 - distance / contrast, 0.0), 1.0);
}

// Floor of a finite coordinate as a pixel index, saturating far outside.
int64_t pixel_of(double v) {
    // NaN fails the comparison and lands on the negative bound, which inside() rejects; the bounds
    // keep the int64 cast in range.
    const double f = std::floor(v);
    if (!(f > -4.0e18)) {
        return static_cast<int64_t>(-4.0e18);
    }
    return static_cast<int64_t>(std::min(f, 4.0e18));
}

// reach bounds both the contrast window and every search across the stroke, in pixels.
struct Sampler {
    const geom::RgbaImage& image;
    const StrokeColour& colour;
    int64_t reach;
};

// values holds one width per recentred point; partial counts the points whose run showed a weight
// between 0.1 and 0.9.
struct WidthSamples {
    std::vector<double> values;
    uint64_t partial = 0;
};

// Moves the point across the stroke to the middle of the colour run under it
// and records the run's width.
void recentre_point(const Sampler& s, Point& point, Point d, WidthSamples& samples) {
    // The scan runs along whichever image axis is closer to perpendicular to the local direction
    // d.
    const bool horizontal = std::fabs(d.x) >= std::fabs(d.y);
    const int64_t ix = pixel_of(point.x);
    const int64_t iy = pixel_of(point.y);
    const double contrast = colour_contrast(s.image, s.colour, ix, iy, s.reach);
    // With too little contrast the point stays put and gives no width sample.
    if (contrast < MIN_CONTRAST) {
        return;
    }
    // Samples run along the column for a mostly horizontal stroke.
    auto in = [&](int64_t o) {
        return horizontal ? inside(s.image, ix, iy + o) : inside(s.image, ix + o, iy);
    };
    auto w = [&](int64_t o) {
        if (!in(o)) {
            return 0.0;
        }
        const double dist = horizontal ? distance_at(s.image, s.colour, ix, iy + o)
                                       : distance_at(s.image, s.colour, ix + o, iy);
        return weight(dist, contrast);
    };
    // Centres the run on the strongest pixel within two of the point; ties keep the earlier offset
    // in the order 0, -1, 1, -2, 2.
    int64_t c = 0;
    double wc = w(0);
    for (int64_t o : {-1, 1, -2, 2}) {
        const double wo = w(o);
        if (wo > wc + 1e-9) {
            c = o;
            wc = wo;
        }
    }
    double total = wc;
    double moment = static_cast<double>(c) * wc;
    bool partial = wc > 0.1 && wc < 0.9;
    // Sums weights outward on both sides, so total is the run length in pixels and moment/total
    // its weighted centre. Example: weights 0, 1, 1, 0.5 at offsets -1 to 2 give total 2.5 and
    // moment 2, moving the point to the pixel centre plus 0.8.
    for (int64_t side : {-1, 1}) {
        double previous = wc;
        for (int64_t step = 1; step <= s.reach; ++step) {
            const int64_t o = c + side * step;
            if (!in(o)) {
                break;
            }
            const double wo = w(o);
            if (wo < 0.04 || wo > previous + 0.1) {
                break;  // the edge, or the start of another stroke
            }
            total += wo;
            moment += static_cast<double>(o) * wo;
            partial = partial || (wo > 0.1 && wo < 0.9);
            previous = wo;
        }
    }
    if (!(total > 0.0)) {
        return;
    }
    if (horizontal) {
        point.y = static_cast<double>(iy) + 0.5 + moment / total;
    } else {
        point.x = static_cast<double>(ix) + 0.5 + moment / total;
    }
    // total was measured along an axis, not across the stroke; scaling by the larger component
    // over |d| gives the perpendicular width. Example: d = (1, 1) and total 4.24 give about 3.
    samples.values.push_back(std::max(std::fabs(d.x), std::fabs(d.y)) * total / length(d));
    if (partial) {
        ++samples.partial;
    }
}

void recentre_edge(const Sampler& s, SkeletonEdge& edge, const std::vector<uint64_t>& degrees,
                   WidthSamples& samples) {
    // Directions come from this copy, so each point is judged against its original neighbours
    // rather than ones already moved.
    const std::vector<Point> unmoved = edge.points;
    const size_t n = unmoved.size();
    auto at_junction = [&](const std::optional<uint32_t>& node) {
        return node && *node < degrees.size() && degrees[*node] > 1;
    };
    for (size_t i = 0; i < n; ++i) {
        if ((i == 0 && at_junction(edge.start)) || (i + 1 == n && at_junction(edge.end))) {
            continue;  // junctions stay where the graph put them
        }
        size_t prev;
        size_t next;
        // Direction from the points two steps either side, wrapping on rings and clamped at open
        // ends. Rings of one or two points get a zero direction and are skipped below.
        if (edge.closed) {
            const size_t k = n <= 2 ? 2 % n : 2;
            prev = (i + n - k) % n;
            next = (i + 2) % n;
        } else {
            prev = i >= 2 ? i - 2 : 0;
            next = std::min(i + 2, n - 1);
        }
        const Point d = unmoved[next] - unmoved[prev];
        const Point p = unmoved[i];
        if (!(length(d) >= 1e-9) || !std::isfinite(p.x) || !std::isfinite(p.y)) {
            continue;
        }
        recentre_point(s, edge.points[i], d, samples);
    }
}

// Cap measures summed over the ends that had one, for the square-cap vote.
struct Roundness {
    double sum = 0.0;
    uint64_t measured = 0;
};

// Straightens a free end, measures its cap and extends it to where the
// colour stops. `from_start` picks the edge's start end.
void treat_end(const Sampler& s, SkeletonEdge& edge, bool from_start, double width, double rounded,
               Roundness& roundness) {
    std::vector<Point>& pts = edge.points;
    const size_t n = pts.size();
    auto inward = [&](size_t steps) {
        const size_t j = std::min(steps, n - 1);
        return from_start ? j : n - 1 - j;
    };
    const auto t = static_cast<size_t>(std::floor(std::min(static_cast<double>(n), rounded)));
    // The look-back grows with the rounded width: width 5 on a long edge gives k = 7, so a is 7
    // points in and b 14. Widths under 2 use 3.
    const size_t k = t >= 2 ? t + 2 : 3;
    const Point e = pts[inward(0)];
    const Point a = pts[inward(k)];
    const Point b = pts[inward(2 * k)];
    // Bent when e lies more than max(width/4, 1) from the line through a and b (the cross product
    // over |a − b|); narrow strokes and edges of at most 2k + 1 points never count.
    const bool bent = width >= 3.0 && n > 2 * k &&
                      std::fabs(cross(e - a, a - b)) > length(a - b) * std::max(0.25 * width, 1.0);
    // Both choices point outward, towards the end.
    const Point dir = bent ? a - b : e - a;
    const double len = length(dir);
    if (!(len >= 1e-9)) {
        return;
    }
    const Point u = dir / len;
    if (bent) {
        // Projects the first k points onto the ray from a along u, never behind a, so the tip
        // becomes straight.
        for (size_t j = 0; j < k; ++j) {
            Point& p = pts[inward(j)];
            p = a + std::max(dot(p - a, u), 0.0) * u;
        }
    }
    const Point e2 = a + std::max(dot(e - a, u), 0.0) * u;
    // How far, in pixels, the colour continues past the straightened end.
    const double reach_d = ray_coverage(s.image, s.colour, s.reach, e2.x, e2.y, u);
    if (width >= 3.0) {
        // A round cap reaches farther in the middle than at its sides.
        const Point q = Point{-u.y, u.x} * 0.35 * width;
        const Point left = e2 + q;
        const Point right = e2 - q;
        const double d1 = ray_coverage(s.image, s.colour, s.reach, left.x, left.y, u);
        const double d2 = ray_coverage(s.image, s.colour, s.reach, right.x, right.y, u);
        // Centre reach minus mean side reach, per width. Example: width 6 and a semicircular cap
        // of radius 3 centred at e2: side rays at 2.1 reach about 2.14, giving (3 − 2.14)/6 ≈
        // 0.14, while a square cap gives about 0.
        roundness.sum += (reach_d - (d1 + d2) / 2.0) / width;
        ++roundness.measured;
    }
    const double delta = reach_d - width / 2.0;  // the cap covers half a width
    // The end moves to half a width inside the colour's end. Shifts under 0.05 are skipped, and
    // the end is never pulled to within one pixel of a: with e2 seven pixels past a, it may
    // retract by less than 6.
    if (std::fabs(delta) > 0.05 && delta > 1.0 - length(e2 - a)) {
        pts[inward(0)] = e2 + delta * u;
    }
}

}  // namespace

double colour_contrast(const geom::RgbaImage& image, const StrokeColour& colour, int64_t x,
                       int64_t y, int64_t reach) {
    // Largest colour distance along a cross of ±reach pixels through (x, y); it stays low when
    // nothing nearby differs from the stroke colour.
    double best = 0.0;
    for (int64_t o = -reach; o <= reach; ++o) {
        if (inside(image, x + o, y)) {
            best = std::max(best, distance_at(image, colour, x + o, y));
        }
        if (inside(image, x, y + o)) {
            best = std::max(best, distance_at(image, colour, x, y + o));
        }
    }
    return best;
}

double ray_coverage(const geom::RgbaImage& image, const StrokeColour& colour, int64_t reach,
                    double start_x, double start_y, geom::Point dir) {
    if (!std::isfinite(start_x) || !std::isfinite(start_y) || !std::isfinite(dir.x) ||
        !std::isfinite(dir.y)) {
        return 0.0;
    }
    const double contrast =
        colour_contrast(image, colour, pixel_of(start_x), pixel_of(start_y), reach);
    if (contrast < MIN_CONTRAST) {
        return 0.0;
    }
    // Quarter-pixel steps from just past the start, up to reach + 2 pixels, each adding a quarter
    // of its weight until the weight drops below 0.04 or the image ends. Example: reach 5 allows
    // 28 steps, at most 7 pixels.
    double covered = 0.0;
    for (int64_t v = 1; v <= 4 * reach + 8; ++v) {
        const double step = 0.25 * static_cast<double>(v);
        const int64_t px = pixel_of(start_x + step * dir.x);
        const int64_t py = pixel_of(start_y + step * dir.y);
        if (!inside(image, px, py)) {
            break;
        }
        const double w = weight(distance_at(image, colour, px, py), contrast);
        if (w < 0.04) {
            break;
        }
        covered += 0.25 * w;
    }
    return covered;
}

std::optional<geom::Subpath> fit_stroke_edge(const SkeletonEdge& edge,
                                             const FitSettings& settings) {
    // Rings go through the closed fit, which can fail and drop the edge.
    if (edge.closed) {
        auto chain = fit_bezier_path(edge.points, settings);
        if (!chain) {
            return std::nullopt;
        }
        return segments_to_subpath(*chain, true);
    }
    return segments_to_subpath(fit_open_path(edge.points, settings, false), false);
}

std::optional<CenterlineStroke> shape_strokes(SkeletonGraph graph, uint64_t pixel_count,
                                              const geom::RgbaImage& image, double stroke_limit,
                                              const StrokeColour& colour,
                                              const FitSettings& settings) {
    // Degrees are taken before any point moves, and they decide which ends count as junctions.
    const std::vector<uint64_t> degrees = node_degrees(graph);
    if (graph.edges.empty()) {
        return std::nullopt;
    }
    double centre_length = 0.0;
    for (const SkeletonEdge& e : graph.edges) {
        centre_length += edge_length(e);
    }
    const double area = static_cast<double>(pixel_count);
    const double widest = stroke_limit >= 1.0 ? stroke_limit : 1.0;
    // Width of a band of this centre-line length covering the component.
    double area_width =
        (std::sqrt(centre_length * centre_length + 4.0 * area) - centre_length) / 2.0;
    // Solves w(L + w) = area for w. Example: length 100 and 500 pixels give about 4.77; the result
    // is then kept within [1, widest].
    area_width = std::min(std::max(area_width, 1.0), widest);
    // Half the limit rounded up, between 1 and 64, plus 2 pixels of margin: limit 9 gives reach 7.
    double half = std::ceil(stroke_limit / 2.0);
    half = half >= 1.0 ? std::min(half, 64.0) : 1.0;
    const Sampler sampler{image, colour, static_cast<int64_t>(half) + 2};

    WidthSamples samples;
    for (SkeletonEdge& e : graph.edges) {
        recentre_edge(sampler, e, degrees, samples);
    }

    // Median sample (the upper one for an even count); the area estimate stands in when no point
    // could be measured.
    std::sort(samples.values.begin(), samples.values.end());
    const double estimate =
        samples.values.empty() ? area_width : samples.values[samples.values.size() / 2];
    const double width = std::clamp(estimate, 0.25, widest);
    const double rounded = std::max(std::round(width), 0.0);
    // Crisp when fewer than a quarter of the samples saw an anti-aliased pixel.
    const bool crisp = !samples.values.empty() && 4 * samples.partial < samples.values.size();

    Roundness roundness;
    auto free_end = [&](const std::optional<uint32_t>& node) {
        return !(node && *node < degrees.size() && degrees[*node] > 1);
    };
    // Ends are treated only after all recentring, using the one width from all edges; rings and
    // one-point edges have no free end.
    for (SkeletonEdge& e : graph.edges) {
        if (e.closed || e.points.size() < 2) {
            continue;
        }
        if (free_end(e.start)) {
            treat_end(sampler, e, true, width, rounded, roundness);
        }
        if (free_end(e.end)) {
            treat_end(sampler, e, false, width, rounded, roundness);
        }
    }

    FitSettings fit = settings;
    if (crisp) {
        // Clean, fully covered edges: a looser fit gives smoother strokes.
        fit.smoothing = 1.5;
        fit.fit_tolerance *= 2.5;
        fit.line_tolerance *= 2.5;
    }
    CenterlineStroke stroke;
    for (const SkeletonEdge& e : graph.edges) {
        // Edges whose fit fails are dropped.
        if (auto sub = fit_stroke_edge(e, fit)) {
            stroke.subpaths.push_back(std::move(*sub));
        }
    }
    if (stroke.subpaths.empty()) {
        return std::nullopt;
    }
    stroke.width = width;
    stroke.pixel_count = pixel_count;
    // Square caps when the mean roundness is under 0.07; with no end measured, square_cap stays
    // false.
    stroke.square_cap =
        roundness.measured > 0 && roundness.sum / static_cast<double>(roundness.measured) < 0.07;
    return stroke;
}

std::optional<CenterlineStroke> centerline_strokes(ComponentMask mask, const DistanceMap& distance,
                                                   uint64_t pixel_count,
                                                   const geom::RgbaImage& image,
                                                   double stroke_limit, const StrokeColour& colour,
                                                   const FitSettings& settings) {
    // The mask is a copy and is thinned in place.
    thin_skeleton(mask);
    SkeletonGraph graph;
    {
        auto build = build_skeleton_graph(mask, distance);
        if (!build) {
            return std::nullopt;
        }
        // Must follow build_skeleton_graph, because it relies on the visited marks left there.
        if (!trace_cycles(mask, build->pixels, build->graph)) {
            return std::nullopt;
        }
        graph = std::move(build->graph);
    }  // the per-pixel arrays go here
    // The mask's pixels are dropped before simplification and shaping.
    mask = ComponentMask{};
    if (!simplify_skeleton_graph(graph, stroke_limit)) {
        return std::nullopt;
    }
    return shape_strokes(std::move(graph), pixel_count, image, stroke_limit, colour, settings);
}

}  // namespace trace
