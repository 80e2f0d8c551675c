/*
 * Simplifies a skeleton graph of nodes and polyline edges in repeated passes: pruning short spurs
 * and small loops, merging pairs of close junctions, including crossings that thinning split into
 * two, and joining the two edges at any node with exactly two live ends into one edge or a closed
 * ring. Each step recomputes lengths and adjacency from `graph.edges` and compacts the edge list
 * afterwards, so edge indices do not carry over between steps. Nodes are never removed; a
 * merged-away node simply keeps no edges. Processing shortest edges first makes the choices
 * deterministic, ties going to the lower index.
 */
#include "trace/src/centerline/graph_simplify.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trace {

namespace {

// cos 25°: branches this close to opposite continue straight through.
constexpr double STRAIGHT_THROUGH = 0.9063077870366499;

// One end of an edge as seen from a node's adjacency list.
struct EdgeEnd {
    size_t edge = 0;
    bool at_end = false;  // false: the edge's start
};

using Adjacency = std::vector<std::vector<EdgeEnd>>;

// Edges without a start or end get no entry there; a loop adds two entries at its node.
Adjacency adjacency_of(const SkeletonGraph& graph) {
    Adjacency adj(graph.nodes.size());
    for (size_t e = 0; e < graph.edges.size(); ++e) {
        if (graph.edges[e].start) {
            adj[*graph.edges[e].start].push_back({e, false});
        }
        if (graph.edges[e].end) {
            adj[*graph.edges[e].end].push_back({e, true});
        }
    }
    return adj;
}

// Edge indices by ascending length, ties by index.
std::vector<size_t> by_length(const std::vector<double>& lengths) {
    std::vector<size_t> order(lengths.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
    return order;
}

// Compacts `edges` in place, keeping the survivors in their original order.
void drop_removed(std::vector<SkeletonEdge>& edges, const std::vector<uint8_t>& removed) {
    size_t kept = 0;
    for (size_t e = 0; e < edges.size(); ++e) {
        if (removed[e] == 0) {
            if (kept != e) {
                edges[kept] = std::move(edges[e]);
            }
            ++kept;
        }
    }
    edges.resize(kept);
}

void reverse_edge(SkeletonEdge& edge) {
    std::reverse(edge.points.begin(), edge.points.end());
    std::swap(edge.start, edge.end);
}

bool prune_spurs(SkeletonGraph& graph, double stroke_limit) {
    // Degrees are kept up to date as edges are removed, so later, longer edges are judged on the
    // graph after the shorter removals of this pass.
    std::vector<uint64_t> deg = node_degrees(graph);
    std::vector<double> lengths(graph.edges.size());
    for (size_t e = 0; e < graph.edges.size(); ++e) {
        lengths[e] = edge_length(graph.edges[e]);
    }
    std::vector<uint8_t> removed(graph.edges.size(), 0);
    bool any = false;
    for (size_t e : by_length(lengths)) {
        const SkeletonEdge& edge = graph.edges[e];
        if (!edge.start || !edge.end) {
            continue;
        }
        const uint32_t u = *edge.start;
        const uint32_t v = *edge.end;
        if (u == v) {
            // A loop shorter than 2r + 2 around its node is dropped. Example: r = 3 removes loops
            // shorter than 8.
            if (lengths[e] < 2.0 * graph.nodes[u].radius + 2.0) {
                removed[e] = 1;
                any = true;
                // A loop counts twice toward its node's degree.
                deg[u] = deg[u] >= 2 ? deg[u] - 2 : 0;
            }
            continue;
        }
        // If neither end has degree 1 the test below rejects the edge, so an edge between two
        // junctions is never a spur.
        const uint32_t tip = deg[u] == 1 ? u : v;
        const uint32_t base = tip == u ? v : u;
        // The base must be a junction, so an isolated edge with two free ends is kept.
        if (deg[tip] != 1 || deg[base] < 3) {
            continue;
        }
        const double r = graph.nodes[base].radius;
        // Threshold r + max(min(2r, limit)/2, 2). Example: r = 5 and limit 6 give 5 + 3 = 8; r = 2
        // and limit 6 give 2 + 2 = 4.
        if (lengths[e] < r + std::max(std::min(2.0 * r, stroke_limit) / 2.0, 2.0)) {
            removed[e] = 1;
            any = true;
            deg[u] = deg[u] >= 1 ? deg[u] - 1 : 0;
            deg[v] = deg[v] >= 1 ? deg[v] - 1 : 0;
        }
    }
    drop_removed(graph.edges, removed);
    return any;
}

// Directions of the node's branches other than `skip` and its loops.
std::vector<geom::Point> other_branches(const SkeletonGraph& graph, const Adjacency& adj,
                                        uint32_t node, size_t skip, double reach) {
    // Loops at the node are skipped; a branch whose direction cannot be found is left out.
    std::vector<geom::Point> dirs;
    for (const EdgeEnd& end : adj[node]) {
        const SkeletonEdge& edge = graph.edges[end.edge];
        if (end.edge == skip || (edge.start && edge.end && *edge.start == *edge.end)) {
            continue;
        }
        if (auto d = branch_direction(edge, node, reach)) {
            dirs.push_back(*d);
        }
    }
    return dirs;
}

double dot(geom::Point a, geom::Point b) {
    return a.x * b.x + a.y * b.y;
}

bool merge_junctions(SkeletonGraph& graph) {
    // Adjacency sizes count edge ends, so a loop counts twice toward the three needed for a
    // junction.
    const Adjacency adj = adjacency_of(graph);
    std::vector<double> lengths(graph.edges.size());
    for (size_t e = 0; e < graph.edges.size(); ++e) {
        lengths[e] = edge_length(graph.edges[e]);
    }
    struct Merge {
        size_t edge;
        uint32_t a;
        uint32_t b;
    };
    std::vector<Merge> merges;
    // Each node joins at most one merge per call, so the rewiring below never touches a node
    // twice.
    std::vector<uint8_t> taken(graph.nodes.size(), 0);
    for (size_t e : by_length(lengths)) {
        const SkeletonEdge& edge = graph.edges[e];
        if (!edge.start || !edge.end || *edge.start == *edge.end) {
            continue;
        }
        const uint32_t a = *edge.start;
        const uint32_t b = *edge.end;
        if (adj[a].size() < 3 || adj[b].size() < 3 || taken[a] != 0 || taken[b] != 0) {
            continue;
        }
        const double ra = graph.nodes[a].radius;
        const double rb = graph.nodes[b].radius;
        const double length = lengths[e];
        // Merges when the bridge is shorter than the two radii plus 2. Example: radii 2 and 3
        // merge a bridge shorter than 7.
        bool merge = ra + rb + 2.0 > length;
        if (!merge && adj[a].size() == 3 && adj[b].size() == 3 &&
            length <= 8.0 * std::max(ra, rb) + 6.0) {
            // A crossing that thinning split in two: both branches at a carry
            // straight on through b.
            const double reach = 3.0 * std::max(ra, rb) + 4.0;
            auto at_a = other_branches(graph, adj, a, e, reach);
            auto at_b = other_branches(graph, adj, b, e, reach);
            if (at_a.size() == 2 && at_b.size() == 2) {
                const double c = STRAIGHT_THROUGH;
                // The two branches at a must each be nearly opposite a distinct branch at b, under
                // one of the two possible pairings.
                merge = (dot(at_a[0], at_b[0]) < -c && dot(at_a[1], at_b[1]) < -c) ||
                        (dot(at_a[0], at_b[1]) < -c && dot(at_a[1], at_b[0]) < -c);
            }
        }
        if (merge) {
            taken[a] = 1;
            taken[b] = 1;
            merges.push_back({e, a, b});
        }
    }
    if (merges.empty()) {
        return false;
    }
    std::vector<uint8_t> removed(graph.edges.size(), 0);
    for (const Merge& m : merges) {
        removed[m.edge] = 1;
        SkeletonNode& a = graph.nodes[m.a];
        const std::vector<geom::Point>& bridge = graph.edges[m.edge].points;
        if (!bridge.empty()) {
            // Node a moves to the bridge's middle point and takes the larger radius.
            const geom::Point mid = bridge[bridge.size() / 2];
            a.x = mid.x;
            a.y = mid.y;
        }
        a.radius = std::max(a.radius, graph.nodes[m.b].radius);
        const geom::Point at{a.x, a.y};
        // Every other edge at a or b is reattached to a with its end point moved to a's new
        // position; b keeps no edges, and an edge that also joined a and b becomes a loop at a.
        for (uint32_t node : {m.a, m.b}) {
            for (const EdgeEnd& end : adj[node]) {
                if (end.edge == m.edge) {
                    continue;
                }
                SkeletonEdge& edge = graph.edges[end.edge];
                if (end.at_end) {
                    edge.end = m.a;
                    if (!edge.points.empty()) {
                        edge.points.back() = at;
                    }
                } else {
                    edge.start = m.a;
                    if (!edge.points.empty()) {
                        edge.points.front() = at;
                    }
                }
            }
        }
    }
    drop_removed(graph.edges, removed);
    return true;
}

bool join_through_nodes(SkeletonGraph& graph) {
    Adjacency adj = adjacency_of(graph);
    // Edges live in slots so a joined edge can be emptied without shifting the indices held in the
    // adjacency lists.
    std::vector<std::optional<SkeletonEdge>> slots(graph.edges.size());
    for (size_t e = 0; e < graph.edges.size(); ++e) {
        slots[e] = std::move(graph.edges[e]);
    }
    // An end counts only while its edge exists and still ends at this node; joins leave stale
    // entries behind.
    auto live = [&](uint32_t node, const EdgeEnd& end) {
        const std::optional<SkeletonEdge>& slot = slots[end.edge];
        if (!slot) {
            return false;
        }
        const std::optional<uint32_t>& at = end.at_end ? slot->end : slot->start;
        return at && *at == node;
    };
    bool any = false;
    std::vector<EdgeEnd> ends;
    for (uint32_t node = 0; node < graph.nodes.size(); ++node) {
        ends.clear();
        // Joining re-lists ends at other nodes; index the list, never hold on to it.
        for (size_t i = 0; i < adj[node].size(); ++i) {
            if (live(node, adj[node][i])) {
                ends.push_back(adj[node][i]);
            }
        }
        if (ends.size() != 2) {
            continue;
        }
        // Set for the ring case as well as for a join.
        any = true;
        // A loop with nothing else at its node: its last point repeats its first, so it is
        // dropped, and the ring is closed only if at least three distinct points remain; the ring
        // then leaves the node.
        if (ends[0].edge == ends[1].edge) {
            // A loop with nothing else at the node becomes a ring of its own.
            SkeletonEdge& ring = *slots[ends[0].edge];
            const size_t before = ring.points.size();
            if (!ring.points.empty()) {
                ring.points.pop_back();
            }
            ring.closed = before >= 4;
            ring.start.reset();
            ring.end.reset();
            continue;
        }
        const size_t e1 = ends[0].edge;
        const size_t e2 = ends[1].edge;
        SkeletonEdge first = std::move(*slots[e1]);
        SkeletonEdge second = std::move(*slots[e2]);
        // `first` is oriented to end at the node and `second` to start there, so the shared node
        // point is written once by skipping second's first point.
        if (!ends[0].at_end) {
            reverse_edge(first);
        }
        if (ends[1].at_end) {
            reverse_edge(second);
        }
        if (!second.points.empty()) {
            first.points.insert(first.points.end(), second.points.begin() + 1, second.points.end());
        }
        first.end = second.end;
        first.closed = false;
        // The far ends' entries for both old edges are replaced by entries for the joined edge; a
        // join that closes on one node gives it two entries, so it can become a ring when that
        // node is reached.
        for (const std::optional<uint32_t>& n : {first.start, first.end}) {
            if (n) {
                std::erase_if(adj[*n],
                              [&](const EdgeEnd& x) { return x.edge == e1 || x.edge == e2; });
            }
        }
        if (first.start) {
            adj[*first.start].push_back({e1, false});
        }
        if (first.end) {
            adj[*first.end].push_back({e1, true});
        }
        slots[e1] = std::move(first);
        slots[e2].reset();
    }
    // Rebuilds the edge list in slot order without the emptied slots.
    graph.edges.clear();
    for (std::optional<SkeletonEdge>& slot : slots) {
        if (slot) {
            graph.edges.push_back(std::move(*slot));
        }
    }
    return any;
}

// True when every edge end names an existing node.
bool consistent(const SkeletonGraph& graph) {
    const size_t n = graph.nodes.size();
    for (const SkeletonEdge& e : graph.edges) {
        if ((e.start && *e.start >= n) || (e.end && *e.end >= n)) {
            return false;
        }
    }
    return true;
}

}  // namespace

double edge_length(const SkeletonEdge& edge) {
    const std::vector<geom::Point>& p = edge.points;
    double length = 0.0;
    for (size_t i = 1; i < p.size(); ++i) {
        length += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    }
    // A closed edge also counts the segment from its last point back to its first.
    if (edge.closed && !p.empty()) {
        length += std::hypot(p.front().x - p.back().x, p.front().y - p.back().y);
    }
    return length;
}

std::vector<uint64_t> node_degrees(const SkeletonGraph& graph) {
    std::vector<uint64_t> deg(graph.nodes.size(), 0);
    for (const SkeletonEdge& e : graph.edges) {
        // Ends naming a missing node are ignored.
        if (e.start && *e.start < deg.size()) {
            ++deg[*e.start];
        }
        if (e.end && *e.end < deg.size()) {
            ++deg[*e.end];
        }
    }
    return deg;
}

std::optional<geom::Point> branch_direction(const SkeletonEdge& edge, uint32_t node, double reach) {
    if (edge.points.empty()) {
        return std::nullopt;
    }
    std::vector<geom::Point> pts = edge.points;
    // Points are ordered away from `node`; an edge not starting there is treated as ending there.
    if (!(edge.start && *edge.start == node)) {
        std::reverse(pts.begin(), pts.end());
    }
    // If the walk never reaches `reach`, the far end of the edge sets the direction.
    size_t at = pts.size() - 1;
    double walked = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i > 0) {
            walked += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
        }
        if (walked >= reach) {
            at = i;
            break;
        }
    }
    const double dx = pts[at].x - pts[0].x;
    const double dy = pts[at].y - pts[0].y;
    const double len = std::hypot(dx, dy);
    // A zero-length or non-finite chord, such as a single-point edge, gives no direction.
    if (!std::isfinite(len) || len <= 1e-12) {
        return std::nullopt;
    }
    return geom::Point{dx / len, dy / len};
}

bool simplify_skeleton_graph(SkeletonGraph& graph, double stroke_limit) {
    // Stops after MAX_SIMPLIFY_PASSES passes or the first pass that changes nothing; hitting the
    // cap still returns true.
    for (int pass = 0; pass < MAX_SIMPLIFY_PASSES; ++pass) {
        // Checked on every pass, before any step indexes nodes through edge ends.
        if (!consistent(graph)) {
            return false;
        }
        bool changed = prune_spurs(graph, stroke_limit);
        changed = merge_junctions(graph) || changed;
        changed = join_through_nodes(graph) || changed;
        if (!changed) {
            break;
        }
    }
    return true;
}

}  // namespace trace
