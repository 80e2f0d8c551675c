/*
 * Tests build_skeleton_graph and trace_cycles on small masks, thinned or already one pixel wide.
 * The cases are nodes at pixel centres shifted by the mask origin, edge ends and point lists for a
 * line and a tee, direct edges between touching node pixels, a ring with no nodes, and rejection
 * of distance maps or masks that do not fit. graph_of runs the distance map, the graph build and
 * cycle tracing in turn, giving nothing when any step fails.
 */
#include "trace/src/centerline/skeleton_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trace {
namespace {

ComponentMask mask_from(const std::vector<std::string>& rows, int64_t ox = 0, int64_t oy = 0) {
    ComponentMask m;
    m.width = rows[0].size() + 2;
    m.height = rows.size() + 2;
    // The frame column and row come before the text, so the first text pixel lands at (ox, oy) in
    // image coordinates.
    m.origin_x = ox - 1;  // the frame lies left of and above the rows
    m.origin_y = oy - 1;
    m.bytes.assign(m.width * m.height, 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            m.bytes[(y + 1) * m.width + x + 1] = rows[y][x] == '#' ? 1 : 0;
        }
    }
    return m;
}

std::optional<SkeletonGraph> graph_of(const ComponentMask& thinned) {
    // The distance map of the unthinned shape is what the tracer uses; for
    // one-pixel shapes the two coincide.
    auto distance = squared_distance_transform(thinned.bytes, thinned.width, thinned.height);
    if (!distance) {
        return std::nullopt;
    }
    auto build = build_skeleton_graph(thinned, *distance);
    if (!build) {
        return std::nullopt;
    }
    // Cycle tracing runs after the build, on the same mask and with the build's pixel list.
    if (!trace_cycles(thinned, build->pixels, build->graph)) {
        return std::nullopt;
    }
    return std::move(build->graph);
}

TEST(SkeletonGraph, StraightLine) {
    // A 20-pixel row at origin (100, 50): its end pixels become nodes at centres x 100.5 and
    // 119.5, and the single edge lists all 20 centres from start to end.
    ComponentMask m = mask_from({std::string(20, '#')}, 100, 50);
    auto g = graph_of(m);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->nodes.size(), 2u);
    EXPECT_EQ(g->nodes[0].x, 100.5);
    EXPECT_EQ(g->nodes[0].y, 50.5);
    EXPECT_EQ(g->nodes[0].radius, 0.5);
    EXPECT_EQ(g->nodes[1].x, 119.5);
    ASSERT_EQ(g->edges.size(), 1u);
    const SkeletonEdge& e = g->edges[0];
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.end, 1u);
    EXPECT_FALSE(e.closed);
    ASSERT_EQ(e.points.size(), 20u);
    EXPECT_EQ(e.points.front(), (geom::Point{100.5, 50.5}));
    EXPECT_EQ(e.points.back(), (geom::Point{119.5, 50.5}));
}

TEST(SkeletonGraph, TeeAfterThinning) {
    // A nine-pixel bar with a six-pixel stem under its middle; after thinning, the junction is the
    // stem's top pixel rather than the bar's centre.
    ComponentMask m = mask_from({"#########", "....#....", "....#....", "....#....", "....#....",
                                 "....#....", "....#...."});
    thin_skeleton(m);
    auto g = graph_of(m);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->nodes.size(), 4u);
    // Scan order: the two bar ends, the junction (the stem's top pixel), the stem end.
    EXPECT_EQ(g->nodes[2].x, 4.5);
    EXPECT_EQ(g->nodes[2].y, 1.5);
    EXPECT_EQ(g->nodes[3].y, 6.5);
    ASSERT_EQ(g->edges.size(), 3u);
    struct Want {
        uint32_t start, end;
        size_t points;
    };
    // Each bar half has four pixels plus the junction (5 points); the stem runs from row 1 to row
    // 6 (6 points); every list ends on its end node.
    const Want want[] = {{0, 2, 5}, {1, 2, 5}, {2, 3, 6}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g->edges[i].start, want[i].start) << i;
        EXPECT_EQ(g->edges[i].end, want[i].end) << i;
        EXPECT_EQ(g->edges[i].points.size(), want[i].points) << i;
        EXPECT_EQ(g->edges[i].points.back(),
                  (geom::Point{g->nodes[want[i].end].x, g->nodes[want[i].end].y}));
    }
}

TEST(SkeletonGraph, TouchingNodesGetOneEdgePerPixelPair) {
    // Three line ends touching a one-pixel junction directly.
    ComponentMask m = mask_from({"#.#", ".#.", ".#."});
    auto g = graph_of(m);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->nodes.size(), 4u);
    ASSERT_EQ(g->edges.size(), 3u);
    for (const SkeletonEdge& e : g->edges) {
        EXPECT_EQ(e.points.size(), 2u);
        ASSERT_TRUE(e.start && e.end);
        EXPECT_NE(*e.start, *e.end);
    }
}

TEST(SkeletonGraph, RingWithoutNodesAndLonePixel) {
    // The 12-pixel ring has no end or junction pixel, so it becomes one closed edge with no nodes;
    // the isolated pixel below gives neither node nor edge.
    ComponentMask m = mask_from({".###.", "#...#", "#...#", "#...#", ".###.", ".....", "..#.."});
    auto g = graph_of(m);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->nodes.empty());
    ASSERT_EQ(g->edges.size(), 1u);  // the lone pixel gives nothing
    EXPECT_TRUE(g->edges[0].closed);
    EXPECT_FALSE(g->edges[0].start);
    EXPECT_EQ(g->edges[0].points.size(), 12u);
}

TEST(SkeletonGraph, RejectsInconsistentInput) {
    ComponentMask m = mask_from({"###"});
    // A map one entry short and a map with a −1 value are rejected, while a map of negative zeros
    // is accepted; a set frame pixel fails even with a full-size map.
    DistanceMap short_map(m.bytes.size() - 1, 0.0f);
    EXPECT_FALSE(build_skeleton_graph(m, short_map));
    DistanceMap negative(m.bytes.size(), 0.0f);
    negative[3] = -1.0f;
    EXPECT_FALSE(build_skeleton_graph(m, negative));
    DistanceMap zero(m.bytes.size(), -0.0f);
    EXPECT_TRUE(build_skeleton_graph(m, zero));
    m.bytes[0] = 1;  // set pixel on the frame
    EXPECT_FALSE(build_skeleton_graph(m, DistanceMap(m.bytes.size(), 0.0f)));
}

}  // namespace
}  // namespace trace
