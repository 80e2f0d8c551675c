/*
 * Recognises a closed outline as a circle, an ellipse, a rectangle with sharp or rounded corners,
 * or a regular polygon. It tests those candidates in that order and returns the first whose worst
 * sample deviation fits a tolerance. detect_primitive_shape samples the outline and computes its
 * area, centroid and second moments with the polygon formulas, giving axes and orientation that
 * the ellipse test uses directly. Rectangles are then tried through rectangle_at at up to three
 * angles. Last, polygon_test takes the side count and rotation from angular harmonics of the
 * radius. A test that fails returns a default-constructed Primitive.
 */
#include "trace/src/shapes/primitive_shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "geom/src/path.h"
#include "geom/src/point_math.h"
#include "geom/src/primitive.h"

namespace trace {

namespace {

using geom::Point;
using geom::Primitive;

// DEG turns radians into degrees by multiplying; dividing degrees by it gives radians.
constexpr double PI = std::numbers::pi;
constexpr double DEG = 180.0 / PI;
// The area four quarter-circle corners of radius 1 take off a square.
constexpr double FOUR_MINUS_PI = 0.8584073464102069;

// Packs values as {width, height, corner radius, rotation in degrees, centre x, centre y}; sides
// is 4 when a square came from polygon_test, otherwise 0.
Primitive rectangle(double width, double height, double radius, double rotation, Point c,
                    int32_t sides) {
    Primitive p;
    p.kind = Primitive::Rectangle;
    p.sides = sides;
    p.values = {width, height, radius, rotation, c.x, c.y};
    return p;
}

// Values are {rx, ry, rotation in degrees, centre x, centre y, 0}, and sides is 0.
Primitive ellipse(double rx, double ry, double rotation, Point c) {
    Primitive p;
    p.kind = Primitive::Ellipse;
    p.sides = 0;
    p.values = {rx, ry, rotation, c.x, c.y, 0.0};
    return p;
}

// Values are {circumradius, rotation in degrees, centre x, centre y, 0, 0}, with the side count in
// sides.
Primitive polygon(int32_t sides, double radius, double rotation, Point c) {
    Primitive p;
    p.kind = Primitive::Polygon;
    p.sides = sides;
    p.values = {radius, rotation, c.x, c.y, 0.0, 0.0};
    return p;
}

// Signed distance from the box of half-sizes k, j (both axes folded).
double box_distance(double dx, double dy) {
    // Takes folded coordinates minus the half-sizes. Inside, both are negative and the min/max
    // gives minus the distance to the nearer side; outside, the hypot of the positive parts is the
    // distance. E.g. (−1, −3) gives −1, and (3, 4) gives 5.
    return std::min(std::max(dx, dy), 0.0) + std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
}

// Folds an angle in degrees into [−45, 45] by the nearest multiple of 90.
double fold_quarter(double degrees) {
    // E.g. 100 becomes 100 − 90 = 10, and 60 becomes 60 − 90 = −30.
    return degrees - 90.0 * std::round(degrees / 90.0);
}

// Tries a box centred at c at the given angle. It accepts sharp corners if every sample is within
// tolerance; otherwise it searches corner radii around the one the area implies. It returns
// nullopt if a half-size is not above 2 or no radius fits.
std::optional<Primitive> rectangle_at(const std::vector<Point>& samples, Point c, double area,
                                      double tolerance, double degrees) {
    const double phi = degrees / DEG;
    const double cs = std::cos(phi);
    const double sn = std::sin(phi);
    std::vector<double> xs(samples.size());
    std::vector<double> ys(samples.size());
    double big_x = 0.0;
    double big_y = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Point q = samples[i] - c;
        // Rotating by −phi and taking absolute values folds all four quadrants onto one, so a
        // single corner serves every sample.
        xs[i] = std::fabs(q.x * cs + q.y * sn);
        ys[i] = std::fabs(-q.x * sn + q.y * cs);
        big_x = std::max(big_x, xs[i]);
        big_y = std::max(big_y, ys[i]);
    }
    // Half-sizes from the sides facing each axis, away from the corners.
    auto half_size = [&](const std::vector<double>& a, double big_a, const std::vector<double>& b,
                         double big_b) {
        double sum = 0.0;
        size_t count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            // Samples within 0.5 of this axis's extreme count as lying on the facing side, unless
            // they are within 3 of the other extreme, near a corner.
            if (a[i] >= big_a - 0.5 && b[i] <= big_b - 3.0) {
                sum += a[i];
                ++count;
            }
        }
        // At least four such samples are needed; with fewer, the extreme itself is the half-size.
        return count >= 4 ? sum / static_cast<double>(count) : big_a;
    };
    const double k = half_size(xs, big_x, ys, big_y);
    const double j = half_size(ys, big_y, xs, big_x);
    // The negated test makes a NaN half-size reject as well.
    if (!(k > 2.0) || !(j > 2.0)) {
        return std::nullopt;
    }
    double worst = 0.0;
    // Only boxes whose half-sizes are both at least 6 give samples within 3 of the corner on both
    // axes 0.75 of slack.
    const bool reduce = std::min(k, j) >= 6.0;
    for (size_t i = 0; i < xs.size(); ++i) {
        double dev = std::fabs(box_distance(xs[i] - k, ys[i] - j));
        if (reduce && xs[i] > k - 3.0 && ys[i] > j - 3.0) {
            dev = std::max(dev - 0.75, 0.0);
        }
        worst = std::max(worst, dev);
    }
    if (tolerance >= worst) {
        return rectangle(2.0 * k, 2.0 * j, 0.0, degrees, c, 0);
    }
    // A box with rounded corners has area 4kj − (4 − π)r², so r0 solves that for the measured
    // area, clamped to 0 when the area exceeds the box.
    const double r0 = std::sqrt(std::max((4.0 * k * j - area) / FOUR_MINUS_PI, 0.0));
    std::optional<double> best_radius;
    double best = 0.0;
    // 41 radii from r0 − 3 to r0 + 3 in steps of 0.15; radii below 3 or above the smaller
    // half-size are skipped, and the least worst deviation wins.
    for (int d = 1; d <= 41; ++d) {
        const double r = r0 + (d - 21) * 0.15;
        if (!(r >= 3.0 && r <= std::min(k, j))) {
            continue;
        }
        double dev_max = 0.0;
        for (size_t i = 0; i < xs.size(); ++i) {
            // Shrinking the box by r and then subtracting r gives the signed distance to the
            // rounded box.
            dev_max = std::max(dev_max, std::fabs(box_distance(xs[i] - k + r, ys[i] - j + r) - r));
        }
        if (!best_radius || dev_max < best) {
            best = dev_max;
            best_radius = r;
        }
    }
    if (best_radius && tolerance >= best) {
        return rectangle(2.0 * k, 2.0 * j, *best_radius, degrees, c, 0);
    }
    return std::nullopt;
}

// Fits a regular polygon with 3 to 12 sides, choosing the count whose radius harmonic is strongest
// and taking the phase from it. The phase is refined from anchors near expected vertices, and the
// polygon is sized to match the area. The fit is accepted only if every sample is within tolerance
// of an edge; squares come back as rectangles.
Primitive polygon_test(const std::vector<Point>& samples, const geom::Subpath& outline, Point c,
                       double area, double tolerance) {
    const size_t m = samples.size();
    std::vector<double> radius(m);
    std::vector<double> angle(m);
    for (size_t i = 0; i < m; ++i) {
        const Point q = samples[i] - c;
        radius[i] = geom::length(q);
        angle[i] = std::atan2(q.y, q.x);
    }
    std::vector<double> weight(m);
    double weight_sum = 0.0;
    double weighted = 0.0;
    for (size_t i = 0; i < m; ++i) {
        // Each sample is weighted by |sin| of the angle step to the next sample, approximating the
        // angle it spans in the weighted mean radius.
        weight[i] = std::fabs(std::sin(angle[(i + 1) % m] - angle[i]));
        weight_sum += weight[i];
        weighted += radius[i] * weight[i];
    }
    // The 1e-9 floor avoids dividing by zero when every weight vanishes.
    const double mean_radius = weighted / std::max(weight_sum, 1e-9);
    auto harmonic = [&](int k) {
        double cs = 0.0;
        double sn = 0.0;
        for (size_t i = 0; i < m; ++i) {
            const double v = (radius[i] - mean_radius) * weight[i];
            cs += v * std::cos(k * angle[i]);
            sn += v * std::sin(k * angle[i]);
        }
        return std::pair{cs, sn};
    };
    int n = 3;
    double best = -1.0;
    for (int k = 3; k <= 12; ++k) {
        const auto [cs, sn] = harmonic(k);
        const double amplitude = std::hypot(cs, sn);
        // Because of >=, ties go to the larger side count.
        if (amplitude >= best) {
            best = amplitude;
            n = k;
        }
    }
    const auto [cs, sn] = harmonic(n);
    // The harmonic's phase over n is the angle of the radius maxima, the vertices, taken modulo
    // one sector.
    const double phase = std::atan2(sn, cs) / n;
    const double step = 2.0 * PI / n;
    double delta_sum = 0.0;
    size_t counted = 0;
    for (const geom::Anchor& a : outline.anchors) {
        const Point q = a.point - c;
        const double rho = geom::length(q);
        double delta = std::atan2(q.y, q.x) - phase;
        // Wraps delta into [−step/2, step/2] around the nearest expected vertex.
        delta -= step * std::round(delta / step);
        // Anchors within an arc of 3 of an expected vertex and beyond 90% of the mean radius count
        // as vertices; their mean offset corrects the phase.
        if (rho * std::fabs(delta) <= 3.0 && rho > 0.9 * mean_radius) {
            delta_sum += delta;
            ++counted;
        }
    }
    const double psi = counted > 0 ? phase + delta_sum / static_cast<double>(counted) : phase;
    // An n-gon of circumradius R has area n·R²·sin(2π/n)/2, solved here for R; e.g. n = 4 and area
    // 200 give R = sqrt(400/4) = 10.
    const double circumradius = std::sqrt(2.0 * area / (n * std::sin(2.0 * PI / n)));
    const double sector = 360.0 / n;
    // Shifted by 90 degrees and reduced into [0, 360/n), since the figure repeats every sector.
    double rotation = std::fmod(psi * DEG + 90.0, sector);
    if (rotation < 0.0) {
        rotation += sector;
    }
    const std::vector<geom::Subpath> figure =
        geom::primitive_to_path(polygon(n, circumradius, rotation, c));
    // The figure drawn by primitive_to_path supplies the vertices; an empty path or a circumradius
    // not above 3 rejects.
    if (figure.empty() || figure.front().anchors.empty() || !(circumradius > 3.0)) {
        return Primitive{};
    }
    std::vector<Point> vertices;
    for (const geom::Anchor& a : figure.front().anchors) {
        vertices.push_back(a.point);
    }
    // With sides of at least 12 (side length 2R·sin(π/n)), samples within 3 of a vertex get an
    // extra 0.75 of tolerance.
    const bool long_sides = 2.0 * circumradius * std::sin(PI / n) >= 12.0;
    for (const Point p : samples) {
        double limit = tolerance;
        if (long_sides) {
            for (const Point v : vertices) {
                if (geom::distance(p, v) <= 3.0) {
                    limit = tolerance + 0.75;
                    break;
                }
            }
        }
        bool near = false;
        for (size_t i = 0; i < vertices.size() && !near; ++i) {
            near = geom::segment_distance(p, vertices[i], vertices[(i + 1) % vertices.size()]) <=
                   limit;
        }
        if (!near) {
            return Primitive{};
        }
    }
    // A square becomes a rectangle of side R·√2, its angle being the polygon rotation plus 45
    // folded into (−45, 45]; e.g. rotation 0 gives 45.
    if (n == 4) {
        double r = std::fmod(rotation + 45.0, 90.0);
        if (r < 0.0) {
            r += 90.0;
        }
        if (r > 45.0) {
            r -= 90.0;
        }
        const double side = circumradius * std::numbers::sqrt2;
        return rectangle(side, side, 0.0, r, c, 4);
    }
    return polygon(n, circumradius, rotation, c);
}

}  // namespace

geom::Primitive detect_primitive_shape(const geom::Subpath& outline, bool uniform_edges) {
    // Open outlines and those with fewer than two anchors are never figures.
    if (!outline.closed || outline.anchors.size() < 2) {
        return Primitive{};
    }
    const std::vector<Point> samples = geom::sample_subpath(outline, 24);
    const size_t m = samples.size();
    // Fewer than 8 samples or any non-finite sample rejects.
    if (m < 8 ||
        !std::all_of(samples.begin(), samples.end(), [](Point p) { return geom::is_finite(p); })) {
        return Primitive{};
    }
    double twice = 0.0;
    Point weighted{0.0, 0.0};
    for (size_t i = 0; i < m; ++i) {
        const Point a = samples[i];
        const Point b = samples[(i + 1) % m];
        // Shoelace terms: twice accumulates twice the signed area, and weighted the centroid
        // numerator, so c = weighted / (3·twice).
        const double ci = a.x * b.y - b.x * a.y;
        twice += ci;
        weighted = weighted + (a + b) * ci;
    }
    const double area = std::fabs(twice) / 2.0;
    // Areas under 20, and NaN areas through the negated test, are rejected.
    if (!(area >= 20.0)) {
        return Primitive{};
    }
    const Point c = weighted / (3.0 * twice);
    double mxx = 0.0, myy = 0.0, mxy = 0.0;
    for (size_t i = 0; i < m; ++i) {
        const Point a = samples[i] - c;
        const Point b = samples[(i + 1) % m] - c;
        const double ci = a.x * b.y - b.x * a.y;
        // Second moments of area about c; the later division by 6·twice and 12·twice normalises by
        // area and cancels the winding sign.
        mxx += ci * (a.x * a.x + a.x * b.x + b.x * b.x);
        myy += ci * (a.y * a.y + a.y * b.y + b.y * b.y);
        mxy += ci * (2.0 * a.x * a.y + a.x * b.y + b.x * a.y + 2.0 * b.x * b.y);
    }
    mxx /= 6.0 * twice;
    myy /= 6.0 * twice;
    mxy /= 12.0 * twice;
    const double mean = (mxx + myy) / 2.0;
    const double spread = std::hypot((mxx - myy) / 2.0, mxy);
    // l1 and l2 are the eigenvalues of the moment matrix and theta its major-axis angle, set to 0
    // when spread is under 1% of the mean.
    const double l1 = mean + spread;
    const double l2 = mean - spread;
    const double theta = spread < 0.01 * mean ? 0.0 : 0.5 * std::atan2(2.0 * mxy, mxx - myy);

    // For an ellipse l1 = a²/4, so 4·sqrt(l1) is the major diameter; e.g. a circle of radius 10
    // has l1 = 25 and diameter 20.
    const double diameter = 4.0 * std::sqrt(l1);
    if (!std::isfinite(diameter) || diameter < 6.0) {
        return Primitive{};
    }
    // 0.2% of the diameter with a floor of 0.5, times 1.5 for uniform edges; diameter 400 gives
    // 0.8, or 1.2.
    const double tolerance = std::max(0.002 * diameter, 0.5) * (uniform_edges ? 1.5 : 1.0);

    // major and minor are semi-axes, twice the square root of each eigenvalue; a negative l2 is
    // clamped to 0.
    const double major = 2.0 * std::sqrt(l1);
    const double minor = 2.0 * std::sqrt(std::max(l2, 0.0));
    if (minor > 2.0) {
        const double cs = std::cos(theta);
        const double sn = std::sin(theta);
        double worst = 0.0;
        for (const Point p : samples) {
            const Point q = p - c;
            const double u = q.x * cs + q.y * sn;
            const double v = -q.x * sn + q.y * cs;
            // The normalised radial error is scaled by the major semi-axis to approximate a
            // distance.
            const double dev = std::fabs(std::hypot(u / major, v / minor) - 1.0) * major;
            if (dev > worst) {
                worst = dev;
            }
        }
        if (tolerance >= worst) {
            // Semi-axes within 2·tolerance of each other give a circle whose radius is their
            // geometric mean, with rotation 0.
            if (std::fabs(major - minor) <= 2.0 * tolerance) {
                const double r = std::sqrt(major * minor);
                return ellipse(r, r, 0.0, c);
            }
            return ellipse(major, minor, theta * DEG, c);
        }
    }

    // Rectangle angles are tried in order: the longest straight segment (ties to the later one),
    // then the major axis, then 0; each is folded and the first fit wins.
    std::vector<double> orientations;
    const size_t segments = geom::segment_count(outline);
    std::optional<double> longest_angle;
    double longest = -1.0;
    for (size_t k = 0; k < segments; ++k) {
        const geom::Cubic seg = geom::subpath_segment(outline, k);
        if (!geom::segment_straight(seg)) {
            continue;
        }
        const double len = geom::distance(seg.p0, seg.p3);
        if (len >= longest) {
            longest = len;
            longest_angle = std::atan2(seg.p3.y - seg.p0.y, seg.p3.x - seg.p0.x) * DEG;
        }
    }
    if (longest_angle) {
        orientations.push_back(*longest_angle);
    }
    orientations.push_back(theta * DEG);
    orientations.push_back(0.0);
    for (const double o : orientations) {
        if (auto r = rectangle_at(samples, c, area, tolerance, fold_quarter(o))) {
            return *r;
        }
    }
    // If no rectangle fits, the polygon test's result is returned, which may be a default
    // Primitive.
    return polygon_test(samples, outline, c, area, tolerance);
}

}  // namespace trace
