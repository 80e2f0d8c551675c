/*
 * Exercises refine_contour, contour_pieces, fit_contour_pieces and quantize_offset against small
 * label images. Labels holds the image, and edge_locator and junction_locator build the two
 * callbacks from it. Each test gives its offset as a function of the own pixel and the neighbour.
 * turning_vertices and walk build contours from unit-step paths. The checks cover stored offsets
 * and the corners they move, the small-contour fallback, junctions at the image border and
 * staircase repair. They also require identical points or segments when two regions share a
 * boundary, and results that do not depend on threads.
 */
#include "trace/src/subpixel/refine_contour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "geom/src/path.h"
#include "geom/src/point_math.h"

namespace trace {
namespace {

using geom::Point;

// A small label image standing in for the pipeline's edge model.
struct Labels {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> label;

    // Any pixel outside the image reads as NO_LABEL, which junction_locator relies on at the
    // border.
    uint16_t at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return NO_LABEL;
        }
        return label[static_cast<size_t>(y * width + x)];
    }
};

Labels filled(int w, int h, uint16_t value) {
    return {w, h, std::vector<uint16_t>(static_cast<size_t>(w * h), value)};
}

// Paints the half-open box [x0, x1) × [y0, y1) without bounds checks.
void paint(Labels& l, int x0, int y0, int x1, int y1, uint16_t value) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            l.label[static_cast<size_t>(y * l.width + x)] = value;
        }
    }
}

// Locator whose offset is `offset(P0, P1)`; it fails the test when asked
// about a neighbour outside the image.
template <typename F>
EdgeLocator edge_locator(const Labels& l, F offset, std::atomic<int>* calls = nullptr) {
    // l is captured by reference, so the Labels must outlive the locator. calls is atomic because
    // the locator may run on several threads at once.
    return [&l, offset, calls](const EdgeQuery& q) {
        const int64_t nx = q.x + q.dx;
        const int64_t ny = q.y + q.dy;
        // contour_pieces must never query a neighbour outside the image; such samples keep their
        // border status instead.
        EXPECT_TRUE(nx >= 0 && ny >= 0 && nx < l.width && ny < l.height);
        if (calls) {
            ++*calls;
        }
        // The returned label is the neighbour's, and the offset sees both pixels so a test can
        // make it antisymmetric.
        return EdgeMeasure{l.at(nx, ny), offset(q.x, q.y, nx, ny)};
    };
}

// A corner where more than two of the four pairs around it differ.
JunctionLocator junction_locator(const Labels& l, Point shift) {
    return [&l, shift](uint32_t x, uint32_t y) -> std::optional<Point> {
        const int64_t cx = x;
        const int64_t cy = y;
        const uint16_t tl = l.at(cx - 1, cy - 1), tr = l.at(cx, cy - 1);
        const uint16_t bl = l.at(cx - 1, cy), br = l.at(cx, cy);
        // Counts the differing side-adjacent pairs among the four pixels around corner (x, y). A
        // straight boundary between two labels gives 2, and so does an outer corner of a region.
        // Three labels meeting, such as 1 and 1 on top with 2 and 3 below, give 3. A diagonal
        // checkerboard gives 4.
        const int differing = (tl != tr) + (bl != br) + (tl != bl) + (tr != br);
        if (differing <= 2) {
            return std::nullopt;
        }
        // The shift moves the reported point off the lattice, so a located junction can be told
        // apart from a status-change lattice point.
        return Point{cx + shift.x, cy + shift.y};
    };
}

// Never locates anything, which leaves junction_points only the status changes.
const JunctionLocator NO_JUNCTIONS = [](uint32_t, uint32_t) { return std::optional<Point>(); };

Contour rectangle_contour(int x0, int y0, int x1, int y1) {
    // The corners are walked right, down, left, then up, so the region lies below the first edge.
    // The second field is twice the area.
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, 2LL * (x1 - x0) * (y1 - y0)};
}

std::vector<Point> anchor_points(const geom::Subpath& s) {
    std::vector<Point> pts;
    for (const geom::Anchor& a : s.anchors) {
        pts.push_back(a.point);
    }
    return pts;
}

bool contains(const std::vector<Point>& pts, Point p, double tolerance) {
    return std::any_of(pts.begin(), pts.end(),
                       [&](Point q) { return geom::distance(p, q) <= tolerance; });
}

TEST(RefineContour, MeasuredOffsetsAreQuantisedAndMoveTheCorners) {
    struct Case {
        double raw;
        double stored;
    };
    const Case cases[] = {{0.0, 0.0},
                          {0.25, 0.25},
                          {0.1234, 0.123046875},
                          {-0.1234, -0.123046875},
                          {0.7, 0.5},
                          {std::numeric_limits<double>::quiet_NaN(), 0.0},
                          {std::numeric_limits<double>::infinity(), 0.0}};
    Labels l = filled(20, 20, 1);
    // Region 0 is the 10 × 6 box between (2,3) and (12,9), clear of the border, so every step is
    // measured.
    paint(l, 2, 3, 12, 9, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(quantize_offset(c.raw), c.stored) << c.raw;
        std::atomic<int> calls = 0;
        const auto out = refine_contour(
            rectangle_contour(2, 3, 12, 9), 20, 20,
            edge_locator(
                l, [&](int64_t, int64_t, int64_t, int64_t) { return c.raw; }, &calls),
            NO_JUNCTIONS, FitSettings{});
        ASSERT_TRUE(out) << c.raw;
        // The box has 10 + 6 + 10 + 6 steps, with one locator call each.
        EXPECT_EQ(calls.load(), 32);
        // Every sample has the same offset and neighbour label 1. So there is no junction, and the
        // single closed piece is uniform and keeps only its four moved corners.
        EXPECT_TRUE(out->uniform);
        EXPECT_TRUE(out->subpath.closed);
        const auto pts = anchor_points(out->subpath);
        ASSERT_EQ(pts.size(), 4u) << c.raw;
        const double o = c.stored;
        // Each corner moves outward by the stored offset along both adjacent normals; with 0.25,
        // (2,3) becomes (1.75, 2.75).
        for (const Point corner : {Point{2 - o, 3 - o}, Point{12 + o, 3 - o}, Point{12 + o, 9 + o},
                                   Point{2 - o, 9 + o}}) {
            EXPECT_TRUE(contains(pts, corner, 1e-9)) << c.raw << " " << corner.x << "," << corner.y;
        }
    }
}

TEST(RefineContour, TinyContourIsFittedFromItsVertices) {
    Labels l = filled(20, 20, 1);
    std::atomic<int> calls = 0;
    // Three vertices fall below the four-vertex minimum, so the raw vertices are fitted with no
    // query and the 0.3 offset has no effect.
    const auto out =
        refine_contour({{{0, 0}, {10, 0}, {0, 10}}, 100}, 20, 20,
                       edge_locator(
                           l, [](int64_t, int64_t, int64_t, int64_t) { return 0.3; }, &calls),
                       NO_JUNCTIONS, FitSettings{});
    ASSERT_TRUE(out);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(out->uniform);
    const auto pts = anchor_points(out->subpath);
    for (const Point v : {Point{0, 0}, Point{10, 0}, Point{0, 10}}) {
        // The 0.2 tolerance allows for the fit.
        EXPECT_TRUE(contains(pts, v, 0.2)) << v.x << "," << v.y;
    }
}

TEST(RefineContour, ImageBorderMakesJunctionsAndStaysPut) {
    // The region touches the left border: that side is never measured.
    Labels l = filled(20, 20, 1);
    paint(l, 0, 3, 10, 9, 0);
    const auto out =
        refine_contour(rectangle_contour(0, 3, 10, 9), 20, 20,
                       edge_locator(l, [](int64_t, int64_t, int64_t, int64_t) { return 0.25; }),
                       junction_locator(l, {0, 0}), FitSettings{});
    ASSERT_TRUE(out);
    const auto pts = anchor_points(out->subpath);
    // With zero shift, the junctions sit exactly on the lattice.
    EXPECT_TRUE(contains(pts, {0, 3}, 0.0));
    EXPECT_TRUE(contains(pts, {0, 9}, 0.0));
    // Open runs are resampled, so corners between junctions land close by.
    EXPECT_TRUE(contains(pts, {10.25, 2.75}, 0.01));
    EXPECT_TRUE(contains(pts, {10.25, 9.25}, 0.01));
    // The border run has offset 0 throughout, so no point may end up at negative x.
    for (const Point p : pts) {
        EXPECT_GE(p.x, 0.0);
    }
}

TEST(RefineContour, StaircaseBecomesOneStraightEdge) {
    // Pixels (x, y) with 1 <= x <= y < 11 below a 45 degree staircase, hard
    // edges, clear of the image border.
    Labels l = filled(13, 13, 1);
    Contour c;
    c.points.push_back({1, 1});
    // The path goes right along the top of pixel (1,1), then alternates one step down and one step
    // right until (11,10), then down to (11,11), left along y = 11 and up x = 1.
    for (int k = 2; k <= 10; ++k) {
        c.points.push_back({k, k - 1});
        c.points.push_back({k, k});
    }
    c.points.push_back({11, 10});
    c.points.push_back({11, 11});
    c.points.push_back({1, 11});
    for (int y = 1; y < 11; ++y) {
        // Row y gets pixels x = 1..y, the region below the staircase.
        paint(l, 1, y, y + 1, y + 1, 0);
    }
    // Offsets are all 0 and only labels 0 and 1 occur, so there is no junction and the piece is
    // uniform.
    const auto pieces = contour_pieces(
        c, 13, 13, edge_locator(l, [](int64_t, int64_t, int64_t, int64_t) { return 0.0; }),
        junction_locator(l, {0, 0}));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].closed);
    EXPECT_TRUE(pieces[0].uniform);
    // Corner (0, 0), the nine jog midpoints of each kind, corners (10, 10) and (0, 10).
    const auto& pts = pieces[0].points;
    // There are 21 points: corner (1,1), 18 jog midpoints, and corners (11,11) and (1,11). The
    // one-step edges next to the long edges turn the same way twice, so they are not jogs. The
    // corner after the last jog is not pushed.
    ASSERT_EQ(pts.size(), 21u);
    EXPECT_EQ(pts.front(), (Point{1, 1}));
    EXPECT_EQ(pts[19], (Point{11, 11}));
    EXPECT_EQ(pts[20], (Point{1, 11}));
    for (size_t i = 1; i < 19; ++i) {
        // Each jog midpoint lies half a step off the lattice. The downward step from (2,1) gives
        // (2, 1.5) and the rightward one from (2,2) gives (2.5, 2), both on the line x − y = 0.5.
        EXPECT_EQ(pts[i].x - pts[i].y, 0.5) << i;
    }
    const auto out = fit_contour_pieces(pieces, FitSettings{});
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->uniform);
}

TEST(RefineContour, SharedBoundaryIsIdenticalFromBothSides) {
    // Regions 2 (left) and 3 (right) inside background 1, meeting along a
    // wiggly boundary that ends in two junctions.
    Labels l = filled(12, 10, 1);
    // Row y splits at x = split[y-2]: region 2 lies to the left and region 3 to the right, within
    // x 2..10 and rows 2..7.
    const int split[] = {5, 5, 6, 6, 7, 6};  // rows 2..7
    for (int y = 2; y < 8; ++y) {
        paint(l, 2, y, split[y - 2], y + 1, 2);
        paint(l, split[y - 2], y, 10, y + 1, 3);
    }
    const Contour left = {
        {{2, 2}, {5, 2}, {5, 4}, {6, 4}, {6, 6}, {7, 6}, {7, 7}, {6, 7}, {6, 8}, {2, 8}}, 0};
    const Contour right = {
        {{5, 2}, {10, 2}, {10, 8}, {6, 8}, {6, 7}, {7, 7}, {7, 6}, {6, 6}, {6, 4}, {5, 4}}, 0};
    // Antisymmetric like the real measure: the offset seen from the other
    // side is the negation.
    auto g = [](int64_t x, int64_t y) { return std::sin(static_cast<double>(x * 7 + y * 13)); };
    // From the other side both the offset and the normal flip sign, so the measured point comes
    // out the same.
    const auto offset = [g](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return 0.2 * (g(x0, y0) - g(x1, y1));
    };
    // The shift places the junctions at (5,2) and (6,8) on j1 and j2.
    const auto junctions = junction_locator(l, {0.125, -0.0625});
    FitSettings settings;
    const auto a = refine_contour(left, 12, 10, edge_locator(l, offset), junctions, settings);
    const auto b = refine_contour(right, 12, 10, edge_locator(l, offset), junctions, settings);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);

    const Point j1{5.125, 1.9375};
    const Point j2{6.125, 7.9375};
    // Collects segments from the anchor at `from` up to the anchor at `to`, wrapping round. guard
    // stops after one full turn if `to` is never found.
    auto segments_between = [](const geom::Subpath& s, Point from, Point to) {
        std::vector<geom::Cubic> out;
        const auto pts = anchor_points(s);
        const auto start = std::find(pts.begin(), pts.end(), from);
        EXPECT_NE(start, pts.end());
        if (start == pts.end()) {
            return out;
        }
        for (size_t k = static_cast<size_t>(start - pts.begin()), guard = 0;
             guard < pts.size() && s.anchors[k].point != to; k = (k + 1) % pts.size(), ++guard) {
            out.push_back(geom::subpath_segment(s, k));
        }
        return out;
    };
    const auto from_left = segments_between(a->subpath, j1, j2);
    auto from_right = segments_between(b->subpath, j2, j1);
    // Reversing both the order and each cubic puts the right-hand run in the left's direction.
    // Equality is exact, not within a tolerance.
    std::reverse(from_right.begin(), from_right.end());
    for (geom::Cubic& c : from_right) {
        c = geom::reversed_cubic(c);
    }
    ASSERT_FALSE(from_left.empty());
    EXPECT_EQ(from_left, from_right);
}

// Lattice path through unit steps, reduced to the vertices where it turns.
Contour turning_vertices(const std::vector<ContourPoint>& path) {
    Contour c;
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        const ContourPoint a = path[(i + n - 1) % n], b = path[i], d = path[(i + 1) % n];
        // A point is kept only where the step direction changes (non-zero cross product), so
        // straight runs become single edges.
        if ((b.x - a.x) * (d.y - b.y) != (b.y - a.y) * (d.x - b.x)) {
            c.points.push_back(b);
        }
    }
    for (size_t i = 0; i < c.points.size(); ++i) {
        const ContourPoint a = c.points[i], b = c.points[(i + 1) % c.points.size()];
        // Shoelace sum over the kept vertices.
        c.doubled_area += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    return c;
}

// Unit steps from `from` to `to` along one axis, `to` included.
void walk(std::vector<ContourPoint>& path, ContourPoint to) {
    ContourPoint at = path.back();
    while (at != to) {
        // Each coordinate moves by at most one per step, so a target differing in one coordinate
        // is reached by unit axis steps.
        at.x += at.x < to.x ? 1 : (at.x > to.x ? -1 : 0);
        at.y += at.y < to.y ? 1 : (at.y > to.y ? -1 : 0);
        path.push_back(at);
    }
}

TEST(RefineContour, BoundaryWalkedFromBothSidesGivesTheSamePoints) {
    // Regions 2 (left) and 3 (right) inside background 1, split per row at
    // `split`: long edges with ordinary corners, a bevelled corner (one step
    // each way between two long edges), a staircase and two-step jumps, also
    // right after the two junctions it ends in. An island of 4 inside 3
    // has one neighbour only: no junction, one closed piece from each side.
    const int split[] = {7, 5, 5, 5, 6, 9, 9, 9, 10, 11, 12, 12, 12, 10, 10, 8};
    const int rows = 16, top = 1, left_x = 2, right_x = 15;
    Labels l = filled(18, 18, 1);
    for (int r = 0; r < rows; ++r) {
        paint(l, left_x, top + r, split[r], top + r + 1, 2);
        paint(l, split[r], top + r, right_x, top + r + 1, 3);
    }
    paint(l, 13, 2, 14, 5, 4);  // the island: 1 × 3 pixels
    // Adds (12,3) beside the middle pixel of the column.
    paint(l, 12, 3, 14, 4, 4);

    // Starting at the top junction, each row steps across to that row's split and then down one
    // row.
    std::vector<ContourPoint> boundary{{split[0], top}};
    for (int r = 0; r < rows; ++r) {
        walk(boundary, {split[r], top + r});
        walk(boundary, {split[r], top + r + 1});
    }
    std::vector<ContourPoint> left{{left_x, top}};
    walk(left, {split[0], top});
    // The left contour goes along the top to the boundary, down the boundary, back along the
    // bottom and up the left side. The last step back to its start is implied by the closed
    // polygon.
    left.insert(left.end(), boundary.begin() + 1, boundary.end());
    walk(left, {left_x, top + rows});
    walk(left, {left_x, top + 1});
    std::vector<ContourPoint> right{{split[0], top}};
    walk(right, {right_x, top});
    walk(right, {right_x, top + rows});
    // The right contour takes the boundary backwards, leaving out its first point, which it
    // already starts from.
    right.insert(right.end(), boundary.rbegin(), boundary.rend() - 1);
    std::vector<ContourPoint> island{{13, 2}, {14, 2}};
    walk(island, {14, 5});
    walk(island, {13, 5});
    walk(island, {13, 4});
    walk(island, {12, 4});
    walk(island, {12, 3});
    walk(island, {13, 3});
    // The hole is the island walked the other way, as region 3 sees it.
    std::vector<ContourPoint> hole(island.rbegin(), island.rend());

    auto g = [](int64_t x, int64_t y) { return std::sin(static_cast<double>(x * 7 + y * 13)); };
    struct Case {
        const char* name;
        std::function<double(int64_t, int64_t, int64_t, int64_t)> offset;
        bool uniform;
    };
    // Antisymmetric like the real measure: seen from the other side, the
    // offset is the negation.
    const Case cases[] = {
        {"anti-aliased",
         [g](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
             return 0.3 * (g(x0, y0) - g(x1, y1));
         },
         false},
        {"hard edges",
         [&l](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
             // Hard edges give ±0.125 by label order. This stays antisymmetric and is constant
             // between one pair of labels, hence uniform along the shared run.
             return l.at(x0, y0) < l.at(x1, y1) ? 0.125 : -0.125;
         },
         true},
    };
    // The junctions where the boundary meets background 1 at the top and bottom land on j1 and j2
    // after the shift.
    const auto junctions = junction_locator(l, {0.125, -0.0625});
    auto pieces_of = [&](const std::vector<ContourPoint>& path, const Case& c) {
        return contour_pieces(turning_vertices(path), 18, 18, edge_locator(l, c.offset), junctions);
    };
    for (const Case& c : cases) {
        const auto a = pieces_of(left, c);
        const auto b = pieces_of(right, c);
        const Point j1{split[0] + 0.125, top - 0.0625};
        const Point j2{split[rows - 1] + 0.125, top + rows - 0.0625};
        auto run = [](const std::vector<ContourPiece>& pieces, Point from, Point to) {
            for (const ContourPiece& p : pieces) {
                // A run is found by its end points. An empty piece makes the size assertion below
                // fail.
                if (!p.points.empty() && p.points.front() == from && p.points.back() == to) {
                    return p;
                }
            }
            return ContourPiece{};
        };
        const ContourPiece from_left = run(a, j1, j2);
        ContourPiece from_right = run(b, j2, j1);
        ASSERT_GT(from_left.points.size(), 8u) << c.name;
        EXPECT_EQ(from_left.uniform, c.uniform) << c.name;
        EXPECT_EQ(from_right.uniform, c.uniform) << c.name;
        std::reverse(from_right.points.begin(), from_right.points.end());
        // The points must match exactly after reversal, including the handling of bevels,
        // staircases and two-step jumps.
        EXPECT_EQ(from_left.points, from_right.points) << c.name;

        // The island borders only label 3, so both walks must give one closed piece with no
        // junction.
        const auto inside = pieces_of(island, c);
        const auto around = pieces_of(hole, c);
        ASSERT_EQ(inside.size(), 1u) << c.name;
        ASSERT_EQ(around.size(), 1u) << c.name;
        EXPECT_TRUE(inside[0].closed && around[0].closed) << c.name;
        std::vector<Point> ring = around[0].points;
        std::reverse(ring.begin(), ring.end());
        // The two closed rings may start at different points, so the reversed hole ring is rotated
        // to start where the island's ring starts.
        const auto start = std::find(ring.begin(), ring.end(), inside[0].points.front());
        ASSERT_NE(start, ring.end()) << c.name;
        std::rotate(ring.begin(), start, ring.end());
        EXPECT_EQ(inside[0].points, ring) << c.name;
    }
}

TEST(RefineContour, SameResultOnEveryThread) {
    Labels l = filled(40, 30, 1);
    paint(l, 5, 4, 30, 25, 0);
    paint(l, 12, 10, 20, 18, 2);
    const Contour outer = rectangle_contour(5, 4, 30, 25);
    // The offset depends only on the step direction, so it is constant along each side and changes
    // sign when seen from the other side.
    auto offset = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return 0.3 * std::sin(static_cast<double>(x0 * 3 + y0 * 5 - x1 * 3 - y1 * 5));
    };
    const EdgeLocator edges = edge_locator(l, offset);
    const JunctionLocator junctions = junction_locator(l, {0.0625, 0.125});
    const auto expected = refine_contour(outer, 40, 30, edges, junctions, FitSettings{});
    ASSERT_TRUE(expected);
    std::vector<std::optional<RefinedOutline>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        // Four threads each call refine_contour five times with the same locator objects at once.
        // Every result must match the single-threaded one exactly.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                results[t] = refine_contour(outer, 40, 30, edges, junctions, FitSettings{});
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->subpath, expected->subpath);
        EXPECT_EQ(r->uniform, expected->uniform);
    }
}

TEST(RefineContour, PiecesFitTheSameOnAnyNumberOfWorkers) {
    // A long wavy outline cut at many junctions, some pieces uniform: long
    // enough to be fitted on workers, and joined in piece order.
    std::vector<Point> ring;
    // 9000 points is well above the 4096-point threshold, so the pieces go to workers whenever
    // more than one thread is allowed.
    for (int i = 0; i < 9000; ++i) {
        const double a = 2.0 * M_PI * i / 9000.0;
        const double r = 1500.0 + 40.0 * std::sin(a * 37.0) + 6.0 * std::sin(a * 301.0);
        ring.push_back({2000.0 + r * std::cos(a), 2000.0 + r * std::sin(a)});
    }
    std::vector<ContourPiece> pieces;
    // Piece lengths cycle through 150, 187, 224, 261 and 298 steps. Each piece ends on the point
    // the next one starts from, and the last wraps round to point 0.
    for (size_t start = 0, k = 0; start < ring.size(); start += 150 + 37 * (k % 5), ++k) {
        ContourPiece piece;
        // Every third piece is uniform, so both settings variants are fitted.
        piece.uniform = k % 3 == 0;
        const size_t end = std::min(ring.size(), start + 150 + 37 * (k % 5));
        for (size_t i = start; i <= end; ++i) {
            piece.points.push_back(ring[i % ring.size()]);
        }
        pieces.push_back(std::move(piece));
    }
    const auto one = fit_contour_pieces(pieces, FitSettings{}, 1);
    ASSERT_TRUE(one);
    // More anchors than pieces are required, so the fit is not one segment per piece.
    EXPECT_GT(one->subpath.anchors.size(), pieces.size());
    for (size_t threads : {2u, 8u}) {
        const auto many = fit_contour_pieces(pieces, FitSettings{}, threads);
        ASSERT_TRUE(many);
        // The result with 2 and with 8 workers must equal the single-worker result exactly.
        EXPECT_EQ(many->subpath, one->subpath) << threads;
        EXPECT_EQ(many->uniform, one->uniform) << threads;
    }
}

}  // namespace
}  // namespace trace
