/*
 * Tests simplify_skeleton_graph on hand-built graphs whose nodes carry x, y and a radius. The
 * cases are spur pruning against a radius-based threshold, nearby junctions merging at their
 * bridge's middle, a crossing split in two that is joined only when its branches run straight
 * through, and loops that are dropped or turned into closed edges. They also cover failure on an
 * edge naming an unknown node, plus branch_direction. Edges are built from point lists whose ends
 * sit on their nodes.
 */
#include "trace/src/centerline/graph_simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace trace {
namespace {

using geom::Point;

// Edge between nodes a and b with its last field false, as for an open edge.
SkeletonEdge edge(uint32_t a, uint32_t b, std::vector<Point> pts) {
    return {a, b, std::move(pts), false};
}

// A straight edge from node a to node b through `steps` equal pieces.
SkeletonEdge straight(const SkeletonGraph& g, uint32_t a, uint32_t b, int steps = 4) {
    // Points lie at i/steps along the segment; the last one is then set to the end node exactly,
    // so rounding cannot leave it off the node.
    std::vector<Point> pts;
    const SkeletonNode& p = g.nodes[a];
    const SkeletonNode& q = g.nodes[b];
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        pts.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
    }
    pts.back() = {q.x, q.y};
    return edge(a, b, pts);
}

TEST(Simplify, SpurPrunedBelowRadiusThreshold) {
    // Junction of radius 1: a spur is removed when shorter than
    // 1 + max(min(2, limit) / 2, 2) = 3.
    struct Case {
        double spur;
        size_t edges;
    };
    // A 3.0 spur equals the threshold and stays (3 edges); a 2.9 spur is shorter, so it goes and
    // the two arms are joined into one edge.
    for (const Case c : {Case{3.0, 3}, Case{2.9, 1}}) {
        SkeletonGraph g;
        g.nodes = {{0, 0, 1.0}, {-10, 0, 0.5}, {10, 0, 0.5}, {0, c.spur, 0.5}};
        g.edges = {straight(g, 1, 0), straight(g, 0, 2), straight(g, 0, 3, 1)};
        ASSERT_TRUE(simplify_skeleton_graph(g, 10.0));
        ASSERT_EQ(g.edges.size(), c.edges) << c.spur;
        if (c.edges == 1) {
            // The two arms are joined through the junction.
            const SkeletonEdge& e = g.edges[0];
            EXPECT_EQ(e.start, 1u);
            EXPECT_EQ(e.end, 2u);
            // Two five-point arms share the junction point (0, 0), giving 5 + 5 − 1 = 9 points
            // with the junction at index 4.
            EXPECT_EQ(e.points.size(), 9u);
            EXPECT_EQ(e.points[4], (Point{0, 0}));
        }
    }
}

TEST(Simplify, NearbyJunctionsMergeAtBridgeMiddle) {
    SkeletonGraph g;
    // Junctions 0 and 1 lie 2 apart with radius 1 and two arms each. Node 0 moves to the bridge
    // middle at x 1 and takes all four arms; node 1 keeps its index with degree 0.
    g.nodes = {{0, 0, 1.0}, {2, 0, 1.0}, {-10, 0, 0.5}, {0, -10, 0.5}, {12, 0, 0.5}, {2, 10, 0.5}};
    g.edges = {edge(0, 1, {{0, 0}, {1, 0}, {2, 0}}), straight(g, 2, 0), straight(g, 0, 3),
               straight(g, 1, 4), straight(g, 5, 1)};
    ASSERT_TRUE(simplify_skeleton_graph(g, 10.0));
    ASSERT_EQ(g.edges.size(), 4u);
    EXPECT_EQ(g.nodes[0].x, 1.0);
    EXPECT_EQ(node_degrees(g)[0], 4u);
    EXPECT_EQ(node_degrees(g)[1], 0u);
    for (const SkeletonEdge& e : g.edges) {
        const bool starts = e.start == 0u;
        EXPECT_TRUE(starts || e.end == 0u);
        // Each arm now starts or ends at the bridge middle (1, 0).
        EXPECT_EQ(starts ? e.points.front() : e.points.back(), (Point{1, 0}));
    }
}

TEST(Simplify, CrossingSplitInTwoMergesOnlyWhenStraightThrough) {
    // Two junctions 6 apart; each outer branch at b continues one at a,
    // turned by `turn` degrees.
    struct Case {
        double turn;
        bool merged;
    };
    // Arms leave at ±40°. With turns of 0 and 24.5° the junctions merge at x 3 into one node of
    // degree 4; with 30° they stay apart and all five edges remain.
    for (const Case c : {Case{0.0, true}, Case{24.5, true}, Case{30.0, false}}) {
        const double arm = 40.0 * std::numbers::pi / 180.0;
        const double t = c.turn * std::numbers::pi / 180.0;
        SkeletonGraph g;
        g.nodes = {{0, 0, 1.0},
                   {6, 0, 1.0},
                   {-20 * std::cos(arm), -20 * std::sin(arm), 0.5},
                   {-20 * std::cos(arm), 20 * std::sin(arm), 0.5},
                   {6 + 20 * std::cos(arm + t), 20 * std::sin(arm + t), 0.5},
                   {6 + 20 * std::cos(arm + t), -20 * std::sin(arm + t), 0.5}};
        g.edges = {edge(0, 1, {{0, 0}, {3, 0}, {6, 0}}), straight(g, 0, 2), straight(g, 0, 3),
                   straight(g, 1, 4), straight(g, 1, 5)};
        ASSERT_TRUE(simplify_skeleton_graph(g, 10.0));
        EXPECT_EQ(g.edges.size(), c.merged ? 4u : 5u) << c.turn;
        if (c.merged) {
            EXPECT_EQ(g.nodes[0].x, 3.0);
            EXPECT_EQ(node_degrees(g)[0], 4u);
        }
    }
}

TEST(Simplify, LoopsAtNodes) {
    // A ring hanging on one node of degree 2 becomes a closed edge without nodes.
    SkeletonGraph ring;
    ring.nodes = {{0, 0, 0.5}};
    // A five-point square ring on node 0 becomes a closed edge without nodes; its repeated end
    // point is dropped (4 points), yet its length still counts the closing side, 4·5 = 20.
    ring.edges = {edge(0, 0, {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}})};
    ASSERT_TRUE(simplify_skeleton_graph(ring, 10.0));
    ASSERT_EQ(ring.edges.size(), 1u);
    EXPECT_TRUE(ring.edges[0].closed);
    EXPECT_FALSE(ring.edges[0].start);
    EXPECT_FALSE(ring.edges[0].end);
    EXPECT_EQ(ring.edges[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(edge_length(ring.edges[0]), 20.0);

    // A loop at a junction shorter than 2·r + 2 disappears.
    SkeletonGraph small;
    small.nodes = {{0, 0, 1.0}, {-10, 0, 0.5}, {10, 0, 0.5}};
    // The loop (0,0)→(1,0)→(1,1)→(0,0) is 2 + √2 ≈ 3.41 long, under 2·1 + 2 = 4 for the radius-1
    // junction, so it goes and the arms join into one edge from 1 to 2.
    small.edges = {straight(small, 1, 0), straight(small, 0, 2),
                   edge(0, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}})};
    ASSERT_TRUE(simplify_skeleton_graph(small, 10.0));
    ASSERT_EQ(small.edges.size(), 1u);
    EXPECT_EQ(small.edges[0].start, 1u);
    EXPECT_EQ(small.edges[0].end, 2u);
}

TEST(Simplify, SingleEdgeUnchangedAndBadNodeFails) {
    SkeletonGraph g;
    g.nodes = {{0, 0, 0.5}, {10, 0, 0.5}};
    g.edges = {straight(g, 0, 1)};
    SkeletonGraph before = g;
    // A lone straight edge keeps its points and its node numbering.
    ASSERT_TRUE(simplify_skeleton_graph(g, 10.0));
    ASSERT_EQ(g.edges.size(), 1u);
    EXPECT_EQ(g.edges[0].points, before.edges[0].points);
    EXPECT_EQ(g.edges[0].start, 0u);

    // Pointing an end at node 7, when only nodes 0 and 1 exist, makes simplification fail.
    g.edges[0].end = 7;
    EXPECT_FALSE(simplify_skeleton_graph(g, 10.0));
}

TEST(Simplify, BranchDirection) {
    SkeletonEdge e = edge(0, 1, {{0, 0}, {3, 0}, {3, 4}, {3, 10}});
    // The third point (3, 4) is the first at straight distance 5 from the start, and the result is
    // the unit vector to it: (3, 4)/5 = (0.6, 0.8).
    auto from_start = branch_direction(e, 0, 5.0);  // reaches 5 at the third point
    ASSERT_TRUE(from_start);
    EXPECT_DOUBLE_EQ(from_start->x, 0.6);
    EXPECT_DOUBLE_EQ(from_start->y, 0.8);
    // From the end (3, 10) a reach of 100 is never met, so the whole edge is used: (−3, −10)/√109
    // gives x ≈ −0.287.
    auto from_end = branch_direction(e, 1, 100.0);  // runs out at the far end
    ASSERT_TRUE(from_end);
    EXPECT_DOUBLE_EQ(from_end->x, -0.28734788556634538);
    // Both points coincide, so there is no direction and the result is empty.
    EXPECT_FALSE(branch_direction(edge(0, 1, {{1, 1}, {1, 1}}), 0, 2.0));
}

}  // namespace
}  // namespace trace
