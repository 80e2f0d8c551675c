/*
 * Turns a thinned component mask into a graph, in two passes that share one byte of flags per
 * pixel. build_skeleton_graph counts each set pixel's neighbours. It makes nodes of line ends and
 * of 8-connected clusters of pixels with three or more neighbours. It then walks from node pixels
 * along chains of degree-2 pixels, marking them visited, and emits node-to-node or dead-end edges.
 * trace_cycles must run afterwards on the same SkeletonPixels: it walks the degree-2 pixels those
 * walks never visited and records each chain as a node-less edge, closed when its last pixel
 * touches its first.
 */
#include "trace/src/centerline/skeleton_graph.h"

#include <algorithm>
#include <cmath>

namespace trace {

namespace {

// Signed arithmetic lets negative offsets wrap back into range; the result is in the grid only for
// pixels off the border, which the set-border check in build_skeleton_graph guarantees for every
// pixel a walk reaches.
uint64_t neighbour_of(uint64_t index, uint64_t w, int k) {
    return static_cast<uint64_t>(static_cast<int64_t>(index) +
                                 NEIGHBOUR_DY[k] * static_cast<int64_t>(w) + NEIGHBOUR_DX[k]);
}

// Mask-local index to image coordinates, with 0.5 landing on the pixel centre. Example: width 10,
// origin (100, 20), index 23 gives (103.5, 22.5).
geom::Point centre_of(uint64_t index, const ComponentMask& mask) {
    const uint64_t w = mask.width;
    return {static_cast<double>(mask.origin_x + static_cast<int64_t>(index % w)) + 0.5,
            static_cast<double>(mask.origin_y + static_cast<int64_t>(index / w)) + 0.5};
}

bool is_set(const ComponentMask& mask, uint64_t index) {
    return mask.bytes[index] != 0;
}

uint8_t degree_of(const SkeletonPixels& px, uint64_t i) {
    return px.bits[i] & DEGREE_BITS;
}
bool visited(const SkeletonPixels& px, uint64_t i) {
    return (px.bits[i] & VISITED_PIXEL) != 0;
}
bool has_node(const SkeletonPixels& px, uint64_t i) {
    return (px.bits[i] & NODE_PIXEL) != 0;
}

// Binary search in node_ids, so the list must already be sorted by pixel; the NODE_PIXEL bit
// spares the search for chain pixels.
uint32_t node_of(const SkeletonPixels& px, uint64_t i) {
    if (!has_node(px, i)) {
        return NO_NODE;
    }
    auto it = std::lower_bound(
        px.node_ids.begin(), px.node_ids.end(), i,
        [](const std::pair<uint32_t, uint32_t>& e, uint64_t pixel) { return e.first < pixel; });
    return it != px.node_ids.end() && it->first == i ? it->second : NO_NODE;
}

}  // namespace

std::vector<geom::Point> pixel_centres(const std::vector<uint64_t>& indices,
                                       const ComponentMask& mask) {
    std::vector<geom::Point> points;
    // A zero width would make centre_of divide by zero, so no points come back.
    if (mask.width == 0) {
        return points;
    }
    points.reserve(indices.size());
    for (uint64_t i : indices) {
        points.push_back(centre_of(i, mask));
    }
    return points;
}

std::optional<SkeletonBuild> build_skeleton_graph(const ComponentMask& mask,
                                                  const DistanceMap& distance) {
    const uint64_t w = mask.width;
    const uint64_t h = mask.height;
    // Division instead of multiplication keeps the interior-size check from overflowing; width and
    // height of at least 3 keep the divisor nonzero.
    if (w < 3 || h < 3 || (w - 2) > MAX_MASK_INTERIOR / (h - 2)) {
        return std::nullopt;
    }
    const uint64_t area = w * h;
    if (mask.bytes.size() != area || distance.size() != area) {
        return std::nullopt;
    }
    for (float d : distance) {
        // The negated comparison also rejects NaN, which fails every comparison.
        if (!(d >= 0.0f) || !std::isfinite(d)) {
            return std::nullopt;
        }
    }
    // A set border pixel could be stepped onto by a walk, whose neighbour lookups would then leave
    // the row or the array, so such masks are refused.
    for (uint64_t i = 0; i < area; ++i) {
        const uint64_t x = i % w;
        const uint64_t y = i / w;
        if (is_set(mask, i) && (x == 0 || y == 0 || x + 1 == w || y + 1 == h)) {
            return std::nullopt;
        }
    }

    SkeletonBuild build;
    SkeletonGraph& graph = build.graph;
    SkeletonPixels& px = build.pixels;
    // Each set interior pixel holds its 8-neighbour count, at most 8, which fits in DEGREE_BITS;
    // the flags above stay clear until later.
    px.bits.assign(area, 0);
    for (uint64_t y = 1; y + 1 < h; ++y) {
        for (uint64_t x = 1; x + 1 < w; ++x) {
            const uint64_t i = y * w + x;
            if (is_set(mask, i)) {
                px.bits[i] = static_cast<uint8_t>(neighbour_count(mask, i));
            }
        }
    }

    // Nodes: line ends, and whole 8-connected clusters of branch pixels.
    std::vector<uint64_t> members;
    for (uint64_t y = 1; y + 1 < h; ++y) {
        for (uint64_t x = 1; x + 1 < w; ++x) {
            const uint64_t i = y * w + x;
            const uint8_t deg = degree_of(px, i);
            // Degree-2 pixels are chain interior and degree-0 ones isolated dots, so neither
            // starts a node. Degree 1 gives a one-pixel node, and degree 3 or more seeds a
            // cluster.
            if (!is_set(mask, i) || deg == 0 || deg == 2 || has_node(px, i)) {
                continue;
            }
            if (graph.nodes.size() >= MAX_SKELETON_NODES) {
                return std::nullopt;
            }
            const auto id = static_cast<uint32_t>(graph.nodes.size());
            members.clear();
            members.push_back(i);
            px.bits[i] |= NODE_PIXEL;
            // Flood fill over 8-connected pixels of degree 3 or more. Setting NODE_PIXEL before
            // queueing keeps any pixel from joining twice.
            if (deg >= 3) {
                for (size_t m = 0; m < members.size(); ++m) {  // grows while read
                    const uint64_t p = members[m];
                    for (int k = 0; k < 8; ++k) {
                        const uint64_t q = neighbour_of(p, w, k);
                        if (is_set(mask, q) && degree_of(px, q) >= 3 && !has_node(px, q)) {
                            px.bits[q] |= NODE_PIXEL;
                            members.push_back(q);
                        }
                    }
                }
            }
            // The representative is the member farthest from the background, with ties going to
            // the lowest index, so the node position does not depend on the fill order.
            uint64_t best = members[0];
            for (uint64_t p : members) {
                px.node_ids.emplace_back(static_cast<uint32_t>(p), id);
                if (distance[p] > distance[best] || (distance[p] == distance[best] && p < best)) {
                    best = p;
                }
            }
            const geom::Point c = centre_of(best, mask);
            // distance holds squared distances: d = 9 gives radius 2.5, and d = 0 or 1 both give
            // the floor 0.5.
            const double radius =
                std::max(std::sqrt(static_cast<double>(distance[best])) - 0.5, 0.5);
            graph.nodes.push_back({c.x, c.y, radius});
        }
    }

    // Node-to-node edges: direct contacts and the chains between nodes.
    std::sort(px.node_ids.begin(), px.node_ids.end());
    std::vector<uint64_t> path;
    for (uint64_t y = 1; y + 1 < h; ++y) {
        for (uint64_t x = 1; x + 1 < w; ++x) {
            const uint64_t p = y * w + x;
            // node_of needs node_ids sorted; the list was filled in cluster fill order and is
            // sorted just before this scan.
            const uint32_t u = node_of(px, p);
            if (u == NO_NODE) {
                continue;
            }
            for (int k = 0; k < 8; ++k) {
                const uint64_t q = neighbour_of(p, w, k);
                if (!is_set(mask, q)) {
                    continue;
                }
                const uint32_t v = node_of(px, q);
                // Pixels of the same cluster touch each other but form no edge.
                if (v == u) {
                    continue;
                }
                if (v != NO_NODE) {
                    // Each touching pair once: the scan meets its lower pixel first.
                    if (q < p) {
                        continue;
                    }
                    if (graph.edges.size() >= MAX_SKELETON_EDGES) {
                        return std::nullopt;
                    }
                    const SkeletonNode& a = graph.nodes[u];
                    const SkeletonNode& b = graph.nodes[v];
                    // A direct contact edge is just the segment between the two node centres.
                    graph.edges.push_back({u, v, {{a.x, a.y}, {b.x, b.y}}, false});
                    continue;
                }
                // A visited chain pixel already belongs to the edge walked from its other end, so
                // the chain is not emitted twice.
                if (visited(px, q)) {
                    continue;
                }
                path.clear();
                path.push_back(p);
                uint64_t prev = p;
                uint64_t cur = q;
                std::optional<uint32_t> end;
                // Takes the first set neighbour in NEIGHBOUR order that is not the pixel just left
                // and is either unvisited or a node pixel. Reaching a node pixel ends the edge
                // there; finding none leaves the edge without an end node.
                while (true) {
                    if (has_node(px, cur)) {
                        path.push_back(cur);
                        end = node_of(px, cur);
                        break;
                    }
                    px.bits[cur] |= VISITED_PIXEL;
                    path.push_back(cur);
                    std::optional<uint64_t> next;
                    for (int n = 0; n < 8; ++n) {
                        const uint64_t r = neighbour_of(cur, w, n);
                        if (is_set(mask, r) && r != prev && (!visited(px, r) || has_node(px, r))) {
                            next = r;
                            break;
                        }
                    }
                    if (!next) {
                        break;
                    }
                    prev = cur;
                    cur = *next;
                }
                if (graph.edges.size() >= MAX_SKELETON_EDGES) {
                    return std::nullopt;
                }
                // The end points are moved from pixel centres onto the node centres, so edges
                // meeting at a node share its point.
                SkeletonEdge edge{u, end, pixel_centres(path, mask), false};
                edge.points.front() = {graph.nodes[u].x, graph.nodes[u].y};
                if (end) {
                    edge.points.back() = {graph.nodes[*end].x, graph.nodes[*end].y};
                }
                graph.edges.push_back(std::move(edge));
            }
        }
    }
    // The pixel state goes back with its VISITED marks, which trace_cycles depends on.
    return build;
}

// Only degree-2 pixels left unvisited and outside any node start a walk. The walk marks each pixel
// as it goes, so every pixel ends up in at most one of these edges.
bool trace_cycles(const ComponentMask& mask, SkeletonPixels& px, SkeletonGraph& graph) {
    const uint64_t w = mask.width;
    const uint64_t h = mask.height;
    if (w < 3 || h < 3 || (w - 2) > MAX_MASK_INTERIOR / (h - 2)) {
        return false;
    }
    const uint64_t area = w * h;
    if (mask.bytes.size() != area || px.bits.size() != area) {
        return false;
    }
    std::vector<uint64_t> path;
    for (uint64_t y = 1; y + 1 < h; ++y) {
        for (uint64_t x = 1; x + 1 < w; ++x) {
            const uint64_t start = y * w + x;
            if (!is_set(mask, start) || degree_of(px, start) != 2 || visited(px, start) ||
                has_node(px, start)) {
                continue;
            }
            path.clear();
            // On the first step there is no previous pixel; an empty optional compares unequal to
            // any index.
            std::optional<uint64_t> prev;
            uint64_t cur = start;
            while (true) {
                px.bits[cur] |= VISITED_PIXEL;
                path.push_back(cur);
                std::optional<uint64_t> next;
                for (int n = 0; n < 8; ++n) {
                    const uint64_t r = neighbour_of(cur, w, n);
                    // Unlike the node walks, this walk accepts no visited pixel, so it stops once
                    // it comes round to its start.
                    if (is_set(mask, r) && r != prev && !visited(px, r)) {
                        next = r;
                        break;
                    }
                }
                if (!next) {
                    break;
                }
                prev = cur;
                cur = *next;
            }
            bool closed = false;
            // A ring needs at least three pixels and is closed when the last pixel touches the
            // first. Example: the four-pixel diamond (1,0), (0,1), (1,2), (2,1), walked either
            // way, ends beside its start.
            if (path.size() >= 3) {
                for (int n = 0; n < 8; ++n) {
                    if (neighbour_of(path.back(), w, n) == start) {
                        closed = true;
                    }
                }
            }
            if (graph.edges.size() >= MAX_SKELETON_EDGES) {
                return false;
            }
            // Open node-less chains are kept as well, with closed left false.
            graph.edges.push_back({std::nullopt, std::nullopt, pixel_centres(path, mask), closed});
        }
    }
    return true;
}

}  // namespace trace
