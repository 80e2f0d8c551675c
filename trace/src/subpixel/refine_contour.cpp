/*
 * Turns one traced lattice contour into refined outline pieces and then into one fitted closed
 * subpath. contour_pieces splits the contour into unit steps and asks the edge locator for each
 * step's neighbour label and offset. It then finds junctions with junction_points, marks staircase
 * steps with jog_flags, evens out corner samples and bevels, and turns each run of samples between
 * junctions into points. fit_contour_pieces fits those pieces, on several workers when they are
 * large, and joins them; refine_contour chains the two. The shared index arithmetic relies on the
 * samples of edge i being first..first+steps-1.
 */
#include "trace/src/subpixel/refine_contour.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "geom/src/point_math.h"
#include "trace/src/fit/contour_fit.h"
#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

using geom::Point;

// Outlines with fewer points are fitted on the calling thread.
constexpr size_t PARALLEL_POINTS = 4096;

// An integer lattice point kept in 64 bits while whole steps are added to a vertex.
struct Lattice {
    int64_t x = 0;
    int64_t y = 0;
};

int32_t sign_of(int64_t v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Cross product of two step directions. It is zero when going straight on or reversing, and its
// sign tells which way the outline turns: right (1,0) then down (0,1) gives 1, and down then right
// gives -1.
int64_t turn(const ContourEdge& a, const ContourEdge& b) {
    return static_cast<int64_t>(a.sx) * b.sy - static_cast<int64_t>(a.sy) * b.sx;
}

// The normal (sy, -sx) is (0,-1) for a rightward step and (1,0) for a downward one. In each case
// it points from the region's own pixel to the neighbour queried for that step, the direction in
// which a positive offset moves a point.
Point normal_of(const ContourEdge& e) {
    return {static_cast<double>(e.sy), static_cast<double>(-e.sx)};
}

Point direction_of(const ContourEdge& e) {
    return {static_cast<double>(e.sx), static_cast<double>(e.sy)};
}

// Returns the lattice point where sample `sample` starts; the sample must lie on edge `edge`. The
// result is the edge's vertex plus k unit steps, with k counted from the edge's first sample.
Lattice lattice_of(const Contour& c, const std::vector<ContourEdge>& edges, size_t sample,
                   size_t edge) {
    const ContourEdge& e = edges[edge];
    const auto k = static_cast<int64_t>(sample - e.first);
    const ContourPoint v = c.points[edge];
    return {v.x + k * e.sx, v.y + k * e.sy};
}

Point to_point(Lattice l) {
    return {static_cast<double>(l.x), static_cast<double>(l.y)};
}

std::vector<Point> vertex_points(const Contour& c) {
    std::vector<Point> pts;
    pts.reserve(c.points.size());
    for (const ContourPoint& v : c.points) {
        pts.push_back({static_cast<double>(v.x), static_cast<double>(v.y)});
    }
    return pts;
}

// i modulo n for i < 2n, without a division: these indices go at most once
// round.
size_t once_round(size_t i, size_t n) {
    return i < n ? i : i - n;
}

// Negative coordinates are rejected before the casts, so the unsigned comparison never sees a
// wrapped value.
bool inside(int64_t x, int64_t y, uint64_t width, uint64_t height) {
    return x >= 0 && y >= 0 && static_cast<uint64_t>(x) < width &&
           static_cast<uint64_t>(y) < height;
}

}  // namespace

std::optional<RefinedOutline> fit_contour_pieces(const std::vector<ContourPiece>& pieces,
                                                 const FitSettings& settings, size_t threads) {
    // Uniform pieces get a fixed smoothing of 0.9 and looser tolerances: 2.5 times for the fit and
    // 1.8 times for lines and circles. Other pieces use the settings as given.
    auto settings_for = [&settings](const ContourPiece& piece) {
        FitSettings s = settings;
        if (piece.uniform) {
            s.smoothing = 0.9;
            s.fit_tolerance *= 2.5;
            s.line_tolerance *= 1.8;
            s.circle_tolerance *= 1.8;
        }
        return s;
    };
    // The result is marked uniform when at least one piece is, not only when all are.
    const bool any_uniform =
        std::any_of(pieces.begin(), pieces.end(), [](const ContourPiece& p) { return p.uniform; });
    std::vector<CubicSegment> all;
    // A closed piece is always the only one.
    if (!pieces.empty() && pieces.front().closed) {
        auto chain = fit_bezier_path(pieces.front().points, settings_for(pieces.front()));
        if (!chain) {
            return std::nullopt;
        }
        all = std::move(*chain);
    } else {
        size_t points = 0;
        for (const ContourPiece& piece : pieces) {
            points += piece.points.size();
        }
        // The int argument is ignored; each piece is fitted from its own points with its own
        // settings.
        auto fit_piece = [&settings_for](const int&, const ContourPiece& piece) {
            return fit_open_path(piece.points, settings_for(piece), true);
        };
        // When the pieces hold fewer than 4096 points in all, they are fitted on this thread. The
        // chains are then appended in the order parallel_map returns them.
        const std::vector<std::vector<CubicSegment>> chains =
            parallel_map(points >= PARALLEL_POINTS ? threads : 1,
                         std::span<const ContourPiece>(pieces), 0, fit_piece);
        for (const std::vector<CubicSegment>& chain : chains) {
            all.insert(all.end(), chain.begin(), chain.end());
        }
    }
    auto subpath = segments_to_subpath(all, true);
    if (!subpath) {
        return std::nullopt;
    }
    return RefinedOutline{std::move(*subpath), any_uniform};
}

double quantize_offset(double raw) {
    if (!std::isfinite(raw)) {
        return 0.0;
    }
    // Example: 0.1234 × 1024 = 126.36, which rounds to 126 and is stored as 126/1024 =
    // 0.123046875. A value of 0.7 is clamped to 0.5 first.
    return std::round(std::clamp(raw, -0.5, 0.5) * 1024.0) / 1024.0;
}

std::vector<SampleJunction> junction_points(const std::vector<ContourEdge>& edges,
                                            const std::vector<EdgeSample>& samples,
                                            const Contour& contour,
                                            const JunctionLocator& junctions) {
    const size_t n = samples.size();
    std::vector<SampleJunction> out(n);
    for (size_t j = 0; j < n; ++j) {
        const Lattice l = lattice_of(contour, edges, j, samples[j].edge);
        std::optional<Point> located;
        // The locator is called only when it is set and the lattice point fits in uint32
        // coordinates.
        if (junctions && l.x >= 0 && l.y >= 0 && l.x <= UINT32_MAX && l.y <= UINT32_MAX) {
            located = junctions(static_cast<uint32_t>(l.x), static_cast<uint32_t>(l.y));
        }
        // A non-finite located point is treated as if the locator had returned nothing.
        if (located && geom::is_finite(*located)) {
            out[j] = {true, *located};
        } else if (samples[j].status != samples[once_round(j + n - 1, n)].status) {
            out[j] = {true, to_point(l)};
        }
    }
    return out;
}

std::vector<bool> jog_flags(const std::vector<ContourEdge>& edges,
                            const std::vector<SampleJunction>& junctions) {
    const size_t m = edges.size();
    std::vector<bool> jog(m, false);
    if (m == 0 || junctions.empty()) {
        return jog;
    }
    const size_t ns = junctions.size();
    for (size_t i = 0; i < m; ++i) {
        const ContourEdge& e = edges[i];
        const ContourEdge& before = edges[(i + m - 1) % m];
        const ContourEdge& after = edges[(i + 1) % m];
        // An edge is a jog only if it is one step long, no junction sits at either end (its own
        // first sample and the next edge's first sample), and the turns before and after it have
        // opposite signs. The modulo wraps an index equal to the sample count back to 0.
        jog[i] = e.steps == 1 && !junctions[e.first % ns].flag &&
                 !junctions[after.first % ns].flag &&
                 sign_of(turn(before, e)) * sign_of(turn(e, after)) < 0;
    }
    return jog;
}

std::optional<RefinedOutline> refine_contour(const Contour& contour, uint64_t width,
                                             uint64_t height, const EdgeLocator& locator,
                                             const JunctionLocator& junction_locator,
                                             const FitSettings& settings, size_t threads) {
    return fit_contour_pieces(contour_pieces(contour, width, height, locator, junction_locator),
                              settings, threads);
}

std::vector<ContourPiece> contour_pieces(const Contour& contour, uint64_t width, uint64_t height,
                                         const EdgeLocator& locator,
                                         const JunctionLocator& junction_locator) {
    const size_t n = contour.points.size();
    // Fields go in the order points, uniform, closed, so the fallback is the raw vertices as one
    // closed, uniform piece.
    const ContourPiece whole{vertex_points(contour), true, true};
    // Fewer than four vertices are returned as they are, with no locator calls.
    if (n < 4) {
        return {whole};
    }

    // Edges; a valid contour walks each unit edge of the lattice at most once,
    // so more steps than that mean a broken contour.
    std::vector<ContourEdge> edges(n);
    uint64_t total = 0;
    // A (w+1)×(h+1) lattice has fewer than 2(w+1)(h+1) unit edges. The bound is computed in double
    // so the product cannot overflow.
    const double lattice_edges =
        2.0 * (static_cast<double>(width) + 1.0) * (static_cast<double>(height) + 1.0);
    for (size_t i = 0; i < n; ++i) {
        const ContourPoint a = contour.points[i];
        const ContourPoint b = contour.points[once_round(i + 1, n)];
        const int64_t dx = static_cast<int64_t>(b.x) - a.x;
        const int64_t dy = static_cast<int64_t>(b.y) - a.y;
        edges[i].sx = sign_of(dx);
        edges[i].sy = sign_of(dy);
        // Each axis step has one of dx and dy zero, so steps is the edge length in pixels.
        edges[i].steps = static_cast<uint64_t>(std::max(std::llabs(dx), std::llabs(dy)));
        edges[i].first = static_cast<size_t>(total);
        total += edges[i].steps;
    }
    if (total == 0 || static_cast<double>(total) > lattice_edges) {
        return {whole};
    }

    std::vector<EdgeSample> samples;
    samples.reserve(static_cast<size_t>(total));
    for (size_t i = 0; i < n; ++i) {
        const ContourEdge& e = edges[i];
        const ContourPoint v = contour.points[i];
        const int64_t dy = static_cast<int64_t>(contour.points[once_round(i + 1, n)].y) - v.y;
        for (uint64_t k = 0; k < e.steps; ++k) {
            const int64_t x = v.x + static_cast<int64_t>(k) * e.sx;
            const int64_t y = v.y + static_cast<int64_t>(k) * e.sy;
            int64_t fx = 0, fy = 0, nx = 0, ny = 0;
            int32_t qx = 0, qy = 0;
            uint32_t border = 0;
            // The four branches cover the four step directions. f is the region's own pixel, n the
            // neighbour across the step, and q = n - f. border is the status kept when n lies
            // outside the image. Walking right from (x, y), f is (x, y) below the step and n is
            // (x, y-1) above it.
            if (e.sx == 0 && dy > 0) {
                fx = x - 1, fy = y, nx = x, ny = y, qx = 1, qy = 0, border = BORDER_RIGHT;
            } else if (e.sx == 1 && e.sy == 0) {
                fx = x, fy = y, nx = x, ny = y - 1, qx = 0, qy = -1, border = BORDER_TOP;
            } else if (e.sx == -1 && e.sy == 0) {
                fx = x - 1, fy = y - 1, nx = x - 1, ny = y, qx = 0, qy = 1, border = BORDER_BOTTOM;
            } else {
                fx = x, fy = y - 1, nx = x - 1, ny = y - 1, qx = -1, qy = 0, border = BORDER_LEFT;
            }
            // A sample starts with offset 0 and the border code as its status. Both are
            // overwritten only when n lies inside the image.
            EdgeSample s{0.0, border, i};
            if (inside(nx, ny, width, height)) {
                // NO_LABEL remains the status when no locator is given.
                s.status = NO_LABEL;
                // The region's own pixel is inside for any real contour.
                if (locator && inside(fx, fy, width, height)) {
                    const EdgeMeasure m = locator(EdgeQuery{
                        static_cast<int32_t>(fx), static_cast<int32_t>(fy), qx, qy, width, height});
                    s.status = m.label;
                    s.offset = quantize_offset(m.offset);
                }
            }
            samples.push_back(s);
        }
    }
    const size_t ns = samples.size();
    const std::vector<SampleJunction> junc =
        junction_points(edges, samples, contour, junction_locator);
    const std::vector<bool> jog = jog_flags(edges, junc);
    // The modulo lets indices one past the last sample wrap round to sample 0.
    auto is_junction = [&](size_t j) { return junc[j % ns].flag; };
    auto last_of = [&](size_t i) { return edges[i].first + edges[i].steps - 1; };

    // Corner samples: the measure right at a corner is disturbed by the corner.
    for (size_t i = 0; i < n; ++i) {
        const size_t p = (i + n - 1) % n;
        const ContourEdge& before = edges[p];
        const ContourEdge& e = edges[i];
        // A corner is skipped when either edge is a jog, a junction sits on the corner, or the
        // direction does not turn.
        if (jog[p] || jog[i] || is_junction(e.first) || turn(before, e) == 0) {
            continue;
        }
        // More than two steps are needed so the copied value comes from an interior sample that no
        // other corner rewrites; with two steps, both samples of an edge are corner samples. With
        // the check on e.first, the junction tests cover last_of(p)-1 and last_of(p) before the
        // corner and e.first+1 and e.first+2 after it, the same pattern mirrored.
        if (before.steps > 2 && !is_junction(last_of(p)) && !is_junction(last_of(p) - 1)) {
            samples[last_of(p)].offset = samples[last_of(p) - 1].offset;
        }
        if (e.steps > 2 && !is_junction(e.first + 1) && !is_junction(e.first + 2)) {
            samples[e.first].offset = samples[e.first + 1].offset;
        }
    }

    // Bevelled corners: two jogs between two long edges are one sharp corner.
    enum class Override { None, Replace, Drop };
    std::vector<Override> override_kind(n, Override::None);
    std::vector<Point> override_point(n);
    if (n > 5) {
        for (size_t i = 0; i < n; ++i) {
            const size_t ip = (i + n - 1) % n;
            const size_t i1 = (i + 1) % n;
            const size_t i2 = (i + 2) % n;
            const ContourEdge& eb = edges[ip];
            const ContourEdge& ea = edges[i2];
            // The pattern is a long edge eb in direction A, a jog in direction B, a jog in A, then
            // a long edge ea in B. Example: eb runs right to v = (5,3), one jog goes down to
            // (5,4), the other right to (6,4), then ea goes down. Extending eb and ea, they meet
            // at v + A = (6,3).
            if (!jog[i] || !jog[i1] || eb.steps <= 2 || ea.steps <= 2) {
                continue;
            }
            if (edges[i].sx != ea.sx || edges[i].sy != ea.sy || edges[i1].sx != eb.sx ||
                edges[i1].sy != eb.sy) {
                continue;
            }
            if (is_junction(edges[i].first) || is_junction(edges[i1].first) ||
                is_junction(ea.first) || is_junction(last_of(ip)) || is_junction(last_of(ip) - 1) ||
                is_junction(ea.first + 1) || is_junction(ea.first + 2)) {
                continue;
            }
            const ContourPoint v = contour.points[i];
            const double a = samples[last_of(ip)].offset;
            const double b = samples[ea.first].offset;
            // The first jog's point is replaced by the sharp corner and the second jog's point is
            // dropped. Overrides are used only in pieces that are not uniform; uniform pieces keep
            // the jog midpoints instead.
            override_kind[i] = Override::Replace;
            // The corner is moved along each long edge's normal by that edge's offset next to the
            // bevel. In the example the normals are (0,-1) and (1,0), giving (6 + b, 3 - a).
            override_point[i] = Point{static_cast<double>(v.x), static_cast<double>(v.y)} +
                                direction_of(eb) + normal_of(eb) * a + normal_of(ea) * b;
            override_kind[i1] = Override::Drop;
        }
    }

    // Runs between junctions.
    std::vector<size_t> junction_samples;
    for (size_t j = 0; j < ns; ++j) {
        if (junc[j].flag) {
            junction_samples.push_back(j);
        }
    }
    const bool has_junctions = !junction_samples.empty();
    std::vector<std::pair<size_t, size_t>> runs;  // first sample, count
    if (has_junctions) {
        for (size_t k = 0; k < junction_samples.size(); ++k) {
            const size_t a = junction_samples[k];
            const size_t b = junction_samples[(k + 1) % junction_samples.size()];
            // Each run goes from one junction sample up to the next, cyclically. With a single
            // junction, b equals a and the run covers all ns samples, starting and ending at that
            // junction.
            runs.emplace_back(a, b > a ? b - a : b + ns - a);
        }
    } else {
        // With no junctions there is one closed run of every sample, starting at sample 0.
        runs.emplace_back(0, ns);
    }

    std::vector<ContourPiece> pieces;
    std::vector<double> offsets;
    for (size_t r = 0; r < runs.size(); ++r) {
        const auto [start, count] = runs[r];
        offsets.clear();
        for (size_t t = 0; t < count; ++t) {
            offsets.push_back(samples[once_round(start + t, ns)].offset);
        }
        // The two middle values, as a full sort would place them.
        const size_t m = offsets.size();
        const auto upper = offsets.begin() + static_cast<ptrdiff_t>(m / 2);
        std::nth_element(offsets.begin(), upper, offsets.end());
        // Example: for offsets {0.1, 0.3, 0.2, 0.4}, m = 4 and upper is 0.3. The largest value
        // before it is 0.2, so the median is 0.25. For odd m both middle values are the same
        // element.
        const double lower_middle = m % 2 == 1 ? *upper : *std::max_element(offsets.begin(), upper);
        const double median = (*upper + lower_middle) / 2.0;
        const auto off_median = std::count_if(
            offsets.begin(), offsets.end(), [&](double o) { return std::fabs(o - median) > 0.03; });
        ContourPiece piece;
        // A piece is uniform when fewer than a quarter of its offsets lie more than 0.03 from the
        // median. With m = 10, two outliers still pass (8 < 10) but three do not (12 ≥ 10).
        piece.uniform = 4 * static_cast<size_t>(off_median) < m;
        piece.closed = !has_junctions;
        for (size_t t = 0; t < count; ++t) {
            const size_t j = once_round(start + t, ns);
            const EdgeSample& s = samples[j];
            const ContourEdge& e = edges[s.edge];
            // Each open piece starts at its own junction point and, after the loop, ends at the
            // next one, so neighbouring pieces share their end points.
            const bool at_junction = t == 0 && has_junctions;
            if (at_junction) {
                piece.points.push_back(junc[j].point);
                // A run of one step is the straight line between its junctions.
                if (count == 1) {
                    continue;
                }
            }
            const Point lattice = to_point(lattice_of(contour, edges, j, s.edge));
            // At an edge's first sample, away from a junction, the corner between two non-jog
            // edges is pushed. It is moved along both edges' normals by their offsets, which the
            // corner pass above may have set to the next samples' values. Example: offset 0.25 on
            // a rightward edge after an upward one moves lattice corner (2,3) to (1.75, 2.75).
            if (j == e.first && !at_junction) {
                const size_t jp = once_round(j + ns - 1, ns);
                const size_t pe = samples[jp].edge;
                if (!jog[s.edge] && !jog[pe]) {
                    piece.points.push_back(lattice + normal_of(e) * s.offset +
                                           normal_of(edges[pe]) * samples[jp].offset);
                    // The step keeps its own point too: the other side of a
                    // shared boundary walks it the other way and puts this
                    // corner after the step before it.
                    if (piece.uniform) {
                        continue;
                    }
                }
            }
            // The step's midpoint is moved by the step's own offset along its normal.
            const Point mid = lattice + direction_of(e) * 0.5 + normal_of(e) * s.offset;
            // Uniform pieces keep only corners and jog midpoints, so a straight edge with a
            // constant offset reduces to its two moved corners. Other pieces keep every step's
            // midpoint, with bevel overrides applied.
            if (piece.uniform) {
                if (jog[s.edge]) {
                    piece.points.push_back(mid);
                }
            } else if (override_kind[s.edge] == Override::Replace) {
                piece.points.push_back(override_point[s.edge]);
            } else if (override_kind[s.edge] == Override::None) {
                piece.points.push_back(mid);
            }
        }
        if (has_junctions) {
            const size_t next = junction_samples[(r + 1) % junction_samples.size()];
            piece.points.push_back(junc[next].point);
        }
        pieces.push_back(std::move(piece));
    }
    // A closed piece with two or fewer points is replaced by the raw vertices.
    if (!has_junctions && pieces.front().points.size() <= 2) {
        pieces = {whole};
    }
    return pieces;
}

}  // namespace trace
