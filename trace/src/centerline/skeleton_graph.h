#pragma once

// The thinned skeleton of one component as a graph: line ends and junction
// clusters are nodes, the pixel chains between them (and lone rings) edges.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geom/src/path_types.h"
#include "trace/src/centerline/component_mask.h"

namespace trace {

inline constexpr size_t MAX_SKELETON_NODES = 200'000;
inline constexpr size_t MAX_SKELETON_EDGES = 200'000;
inline constexpr uint32_t NO_NODE = 0xFFFF'FFFF;

struct SkeletonNode {
    double x = 0.0;  // centre of the node's representative pixel
    double y = 0.0;
    double radius = 0.5;  // max(√d − 0.5, 0.5) with d its squared distance
};

struct SkeletonEdge {
    std::optional<uint32_t> start;
    std::optional<uint32_t> end;
    std::vector<geom::Point> points;  // walking order, image pixels
    bool closed = false;              // a ring; only for edges without nodes
};

struct SkeletonGraph {
    std::vector<SkeletonNode> nodes;
    std::vector<SkeletonEdge> edges;
};

// Per-pixel bookkeeping shared by the graph building and the ring tracing:
// one byte per mask pixel, and node ids only for the few node pixels.
struct SkeletonPixels {
    std::vector<uint8_t> bits;  // degree in the low four bits, NODE_PIXEL, VISITED_PIXEL
    std::vector<std::pair<uint32_t, uint32_t>> node_ids;  // (pixel, node), sorted by pixel
};

inline constexpr uint8_t DEGREE_BITS = 0x0F;
inline constexpr uint8_t NODE_PIXEL = 0x10;
inline constexpr uint8_t VISITED_PIXEL = 0x20;  // a chain pixel an edge has taken

struct SkeletonBuild {
    SkeletonGraph graph;
    SkeletonPixels pixels;
};

// Nodes and node-to-node edges of a thinned mask; none when the mask or the
// distance map are inconsistent or the node or edge limit is passed.
std::optional<SkeletonBuild> build_skeleton_graph(const ComponentMask& mask,
                                                  const DistanceMap& distance);

// Adds the closed chains that touch no node; false when the edge limit is passed.
bool trace_cycles(const ComponentMask& mask, SkeletonPixels& pixels, SkeletonGraph& graph);

std::vector<geom::Point> pixel_centres(const std::vector<uint64_t>& indices,
                                       const ComponentMask& mask);

}  // namespace trace
