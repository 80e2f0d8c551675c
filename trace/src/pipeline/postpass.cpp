/*
 * Finds for each shape a parent: the container with the smallest box whose outline holds every
 * point of the shape's flattened outer outline. Each shape's first subpath is flattened into a
 * polygon with a bounding box. Closed fills that do not cover the whole picture become containers,
 * each with a per-row edge index. Containers are sorted by box area and entered into a uniform
 * grid, smallest first. Each shape then checks only the containers in the grid cell of its box
 * centre, so the first one that holds all its points is the smallest.
 */
#include "trace/src/pipeline/postpass.h"

#include <algorithm>
#include <cmath>

namespace trace {

namespace {

// The flattened polygon stays within about this many pixels of the curve.
constexpr double FLATTEN_TOLERANCE = 0.2;
// Shapes at least this tall are not used as containers, which bounds the size of the row index.
constexpr double ROW_INDEX_LIMIT = 1'000'000.0;

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double area() const { return (x1 - x0) * (y1 - y0); }
    bool contains(const Box& b) const {
        return x0 <= b.x0 && y0 <= b.y0 && x1 >= b.x1 && y1 >= b.y1;
    }
};

struct Footprint {
    std::vector<Point> points;
    bool closed = false;
    Box box;
    // Edges (index of their first point) crossing each pixel row of the box.
    std::vector<std::vector<uint32_t>> rows;
};

// The step count grows with the square root of the larger second difference. dd = 30 gives
// ceil(sqrt(112.5)) = 11 steps, while a straight segment (dd = 0) or a NaN gives 1, and the cap is
// 1024. Points for t = 1/n to 1 are appended, and the start point is left to the caller.
void flatten_segment(const Point& p0, const Point& p1, const Point& p2, const Point& p3,
                     std::vector<Point>& out) {
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double dd = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
    double n = std::ceil(std::sqrt(0.75 * dd / FLATTEN_TOLERANCE));
    if (!(n >= 1.0)) {
        n = 1.0;
    }
    n = std::min(n, 1024.0);
    const int steps = static_cast<int>(n);
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double u = 1 - t;
        const double c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
        out.push_back({c0 * p0.x + c1 * p1.x + c2 * p2.x + c3 * p3.x,
                       c0 * p0.y + c1 * p1.y + c2 * p2.y + c3 * p3.y});
    }
}

std::optional<Footprint> footprint_of(const TraceShape& shape) {
    // Only the first subpath, the outer outline, is used, so holes never affect containment.
    if (shape.subpaths.empty() || shape.subpaths.front().anchors.empty()) {
        return std::nullopt;
    }
    const Subpath& s = shape.subpaths.front();
    Footprint f;
    f.closed = s.closed;
    f.points.push_back(s.anchors[0].point);
    const size_t n = s.anchors.size();
    // A closed outline of n anchors has n segments, the last one returning to anchor 0. An open
    // one has n − 1.
    const size_t segments = n < 2 ? 0 : (s.closed ? n : n - 1);
    for (size_t k = 0; k < segments; ++k) {
        const Anchor& a = s.anchors[k];
        const Anchor& b = s.anchors[(k + 1) % n];
        flatten_segment(a.point, a.out_handle, b.in_handle, b.point, f.points);
    }
    if (s.closed && f.points.size() > 1) {
        f.points.pop_back();  // back at the first point
    }
    f.box = {f.points[0].x, f.points[0].y, f.points[0].x, f.points[0].y};
    for (const Point& p : f.points) {
        f.box.x0 = std::min(f.box.x0, p.x);
        f.box.y0 = std::min(f.box.y0, p.y);
        f.box.x1 = std::max(f.box.x1, p.x);
        f.box.y1 = std::max(f.box.y1, p.y);
    }
    // A non-finite point leaves the shape without a footprint, so it neither gets a parent nor
    // serves as one.
    if (!std::isfinite(f.box.x0) || !std::isfinite(f.box.y0) || !std::isfinite(f.box.x1) ||
        !std::isfinite(f.box.y1)) {
        return std::nullopt;
    }
    return f;
}

size_t row_of(const Footprint& f, double y) {
    // Rows start half a pixel above the box top. y = y0 falls in row 0, and y = y0 + 1 in row 1.
    const double r = std::floor(y - (f.box.y0 - 0.5));
    if (!(r > 0.0)) {
        return 0;
    }
    // Points below the last row are clamped into it, and points above the first row, or NaN, fall
    // into row 0.
    return std::min(static_cast<size_t>(r), f.rows.size() - 1);
}

void build_rows(Footprint& f) {
    const double tall = f.box.y1 - f.box.y0 + 1.0;
    // One row per unit of height plus one, with one extra row as margin. A box 3 tall gets 5 rows.
    f.rows.assign(static_cast<size_t>(std::ceil(tall)) + 1, {});
    const size_t n = f.points.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = f.points[i];
        // The closing edge from the last point back to the first is included.
        const Point& b = f.points[(i + 1) % n];
        const size_t r0 = row_of(f, std::min(a.y, b.y));
        const size_t r1 = row_of(f, std::max(a.y, b.y));
        // Each edge is listed in every row between its two ends, so a point test only scans its
        // own row's edges.
        for (size_t r = r0; r <= r1; ++r) {
            f.rows[r].push_back(static_cast<uint32_t>(i));
        }
    }
}

double segment_distance_sq(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A zero-length segment measures the distance to its single point.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

bool inside(const Footprint& c, const Point& p) {
    const std::vector<uint32_t>& edges = c.rows[row_of(c, p.y)];
    const size_t n = c.points.size();
    bool odd = false;
    for (uint32_t i : edges) {
        const Point& a = c.points[i];
        const Point& b = c.points[(i + 1) % n];
        // A point within half a pixel of an edge (0.25 squared) counts as inside, so outlines
        // sharing a border still nest.
        if (segment_distance_sq(p, a, b) <= 0.25) {
            return true;
        }
        // The half-open test counts a vertex shared by two edges only once, and it never divides
        // by zero since the y values differ.
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) {
                odd = !odd;
            }
        }
    }
    return odd;
}

}  // namespace

std::vector<std::optional<size_t>> postprocess_shapes(const std::vector<TraceShape>& shapes,
                                                      uint32_t width, uint32_t height,
                                                      bool painted_order) {
    std::vector<std::optional<size_t>> parents(shapes.size());
    // Above the shape limit, every shape is left without a parent.
    if (shapes.size() > POSTPASS_SHAPE_LIMIT) {
        return parents;
    }
    std::vector<std::optional<Footprint>> prints(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        prints[i] = footprint_of(shapes[i]);
    }
    std::vector<size_t> containers;
    for (size_t i = 0; i < shapes.size(); ++i) {
        // Only closed fills with a footprint can be parents.
        if (!prints[i] || !prints[i]->closed || shapes[i].kind != ShapeKind::Fill ||
            prints[i]->box.y1 - prints[i]->box.y0 >= ROW_INDEX_LIMIT) {
            continue;
        }
        const Box& b = prints[i]->box;
        // A background covering the whole picture is nobody's parent.
        if (b.x0 <= 1.0 && b.y0 <= 1.0 && b.x1 >= double(width) - 1.0 &&
            b.y1 >= double(height) - 1.0) {
            continue;
        }
        build_rows(*prints[i]);
        containers.push_back(i);
    }
    // A stable sort keeps equal-area containers in shape order, and cell lists filled in this
    // order are smallest first.
    std::stable_sort(containers.begin(), containers.end(), [&](size_t a, size_t b) {
        return prints[a]->box.area() < prints[b]->box.area();
    });

    // Uniform grid over the image; each cell lists the containers whose
    // widened boxes overlap it, smallest first.
    const size_t entries = std::max<size_t>(containers.size(), 1);
    // The starting cell side gives about one container per cell. A 1000 × 1000 picture with 100
    // containers starts at 100-pixel cells, a 10 × 10 grid.
    double g = std::sqrt(double(width) * double(height) / double(entries));
    g = std::clamp(g, 1.0, 1048576.0);
    auto widened = [&](size_t i) {
        Box b = prints[i]->box;
        return Box{b.x0 - 0.5, b.y0 - 0.5, b.x1 + 0.5, b.y1 + 0.5};
    };
    size_t cols = 1, rows = 1;
    auto cell = [&](double c, size_t limit) {
        const double v = std::floor(c / g);
        if (!(v > 0.0)) {
            return size_t{0};
        }
        // The 1e15 cap keeps the conversion to size_t in range for huge coordinates.
        return std::min(static_cast<size_t>(std::min(v, 1e15)), limit - 1);
    };
    // The cell side doubles until the total cell entries are at most 32 per container, or the grid
    // is a single cell.
    for (;;) {
        cols = std::max<size_t>(1, static_cast<size_t>(std::ceil(double(width) / g)));
        rows = std::max<size_t>(1, static_cast<size_t>(std::ceil(double(height) / g)));
        uint64_t pairs = 0;
        for (size_t i : containers) {
            const Box b = widened(i);
            pairs += uint64_t(cell(b.x1, cols) - cell(b.x0, cols) + 1) *
                     (cell(b.y1, rows) - cell(b.y0, rows) + 1);
        }
        if (pairs <= 32 * uint64_t(entries) || (cols == 1 && rows == 1)) {
            break;
        }
        g *= 2.0;
    }
    std::vector<std::vector<size_t>> grid(cols * rows);
    for (size_t i : containers) {
        const Box b = widened(i);
        for (size_t y = cell(b.y0, rows); y <= cell(b.y1, rows); ++y) {
            for (size_t x = cell(b.x0, cols); x <= cell(b.x1, cols); ++x) {
                grid[y * cols + x].push_back(i);
            }
        }
    }

    // A container must cover the whole box of the shape, so it covers the box centre and is listed
    // in the centre's cell.
    for (size_t s = 0; s < shapes.size(); ++s) {
        if (!prints[s]) {
            continue;
        }
        const Footprint& f = *prints[s];
        const double cx = (f.box.x0 + f.box.x1) / 2.0;
        const double cy = (f.box.y0 + f.box.y1) / 2.0;
        for (size_t c : grid[cell(cy, rows) * cols + cell(cx, cols)]) {
            // A parent must have a strictly larger box area, and under painted_order it must come
            // no later than the shape.
            if (c == s || !widened(c).contains(f.box) || !(prints[c]->box.area() > f.box.area()) ||
                (painted_order && c > s)) {
                continue;
            }
            bool all = true;
            for (const Point& p : f.points) {
                if (!inside(*prints[c], p)) {
                    all = false;
                    break;
                }
            }
            // Since the list is smallest first, the first container holding every point is the
            // smallest, and the search stops there.
            if (all) {
                parents[s] = c;
                break;
            }
        }
    }
    return parents;
}

}  // namespace trace
