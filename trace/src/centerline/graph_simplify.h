#pragma once

// Clean-up of a skeleton graph: spurs and small loops of the thinning go,
// junctions split by the thinning are merged, and edges are joined through
// nodes that only connect two of them.

#include <cstdint>
#include <optional>
#include <vector>

#include "geom/src/path_types.h"
#include "trace/src/centerline/skeleton_graph.h"

namespace trace {

inline constexpr int MAX_SIMPLIFY_PASSES = 32;

// Polyline length, closing segment included for a ring.
double edge_length(const SkeletonEdge& edge);

// Edge ends per node; a loop counts twice. Ends naming no node in the list are
// not counted.
std::vector<uint64_t> node_degrees(const SkeletonGraph& graph);

// Unit direction in which the edge leaves `node`, taken `reach` pixels along it.
std::optional<geom::Point> branch_direction(const SkeletonEdge& edge, uint32_t node, double reach);

// False only for an edge end that names a node outside the list.
bool simplify_skeleton_graph(SkeletonGraph& graph, double stroke_limit);

}  // namespace trace
