/*
 * Splits each cell's four channels into coverage of palette planes: each palette colour, then
 * white, then transparent. unmix_coverage gives a cell near one plane's colour that plane alone.
 * Other cells get the least-squares blend of one, two or three planes that fits best, with a soft
 * sum-to-one row and a size penalty, memoised per range by exact cell bits. assign_edge_blends and
 * assign_between_blends then rewrite mixed cells at the borders of solid areas as blends of the
 * two colours on either side. Both read a solid-colour map taken before any cell changes, so
 * splitting rows among workers gives the same result. dominant_plane and label_grid pick each
 * cell's largest plane. condition_planes uses these labels to blur aliased planes and to turn
 * enclosed transparency into white.
 */
#include "trace/src/logo/unmix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <span>
#include <unordered_map>

#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

// Weight of the soft sum-to-one row: the augmented vector of a colour is (P, 30).
constexpr double SUM_WEIGHT2 = 900.0;

// A candidate blend of `count` quads (2 or 3), the inverse of their augmented Gram matrix, and an
// error penalty that larger blends must beat.
struct MixModel {
    std::array<uint32_t, 3> members{};
    uint32_t count = 0;
    std::array<std::array<double, 3>, 3> inverse{};
    double penalty = 0.0;
};

// Four-channel dot product, used both on quads and on differences of quads.
double dot(const Quad& a, const Quad& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Builds every pair and triple of quads whose augmented Gram matrix (dot + 900) can be inverted.
// Multiplying that inverse by a cell's augmented dots gives the least-squares weights. Example:
// red (1,0,0,1) and white (1,1,1,1) give a = 902, b = 902, d = 904, det = 1804. The cell
// (1,.5,.5,1) then has right-hand side 902 and 903, so the weights are (904·902 − 902·903)/1804 =
// 0.5 and 0.5.
std::vector<MixModel> mixing_models(const std::vector<Quad>& q) {
    std::vector<MixModel> models;
    const uint32_t k = uint32_t(q.size());
    for (uint32_t i = 0; i < k; ++i) {
        for (uint32_t j = i + 1; j < k; ++j) {
            const double a = dot(q[i], q[i]) + SUM_WEIGHT2;
            const double b = dot(q[i], q[j]) + SUM_WEIGHT2;
            const double d = dot(q[j], q[j]) + SUM_WEIGHT2;
            const double det = a * d - b * b;
            // Written as a negated comparison, so NaN determinants are skipped too. Identical
            // quads give det 0 and are skipped.
            if (!(std::abs(det) > 1e-9)) {
                continue;
            }
            MixModel m;
            m.members = {i, j, 0};
            m.count = 2;
            m.inverse[0] = {d / det, -b / det, 0.0};
            m.inverse[1] = {-b / det, a / det, 0.0};
            // A triple costs 0.0012 against 0.0004 for a pair, so it wins only if it lowers the
            // squared error by more than the 0.0008 difference.
            m.penalty = 0.0004;
            models.push_back(m);
        }
    }
    for (uint32_t i = 0; i < k; ++i) {
        for (uint32_t j = i + 1; j < k; ++j) {
            for (uint32_t l = j + 1; l < k; ++l) {
                const uint32_t idx[3] = {i, j, l};
                double g[3][3];
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        g[r][c] = dot(q[idx[r]], q[idx[c]]) + SUM_WEIGHT2;
                    }
                }
                // The cyclic row and column choice gives signed 3×3 cofactors without a separate
                // sign term.
                double cof[3][3];
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        const int r0 = (r + 1) % 3, r1 = (r + 2) % 3;
                        const int c0 = (c + 1) % 3, c1 = (c + 2) % 3;
                        cof[r][c] = g[r0][c0] * g[r1][c1] - g[r0][c1] * g[r1][c0];
                    }
                }
                const double det = g[0][0] * cof[0][0] + g[0][1] * cof[0][1] + g[0][2] * cof[0][2];
                if (!(std::abs(det) > 1e-9)) {
                    continue;
                }
                MixModel m;
                m.members = {i, j, l};
                m.count = 3;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        // The inverse is the adjugate (the transposed cofactors) over the
                        // determinant, which comes from expanding along row 0.
                        m.inverse[r][c] = cof[c][r] / det;
                    }
                }
                m.penalty = 0.0012;
                models.push_back(m);
            }
        }
    }
    return models;
}

// The chosen members and their weights for one cell, plus the squared colour error left over.
struct Blend {
    std::array<uint32_t, 3> members{};
    std::array<double, 3> weights{};
    uint32_t count = 0;
    float residual = 0.0f;
};

// Starts from the nearest single quad at its squared distance with no penalty, then tries each
// model. A model's weights come from inverse × rhs. They are clamped to [0, 1] and scaled to sum
// to one, and the blend is kept if its error plus penalty is lower than the best so far. Ties keep
// the earlier candidate.
Blend solve_cell(const Quad& x, const std::vector<Quad>& q, const std::vector<MixModel>& models,
                 size_t nearest, double nearest_d2) {
    std::vector<double> rhs(q.size());
    for (size_t k = 0; k < q.size(); ++k) {
        rhs[k] = dot(x, q[k]) + SUM_WEIGHT2;
    }
    Blend best;
    best.members = {uint32_t(nearest), 0, 0};
    best.weights = {1.0, 0.0, 0.0};
    best.count = 1;
    double best_error = nearest_d2;
    double best_penalty = 0.0;
    for (const MixModel& m : models) {
        std::array<double, 3> c{};
        bool rejected = false;
        for (uint32_t r = 0; r < m.count; ++r) {
            double v = 0.0;
            for (uint32_t s = 0; s < m.count; ++s) {
                v += m.inverse[r][s] * rhs[m.members[s]];
            }
            c[r] = v;
            // A weight clearly below zero means the colour lies outside this model's hull. The
            // −0.02 margin allows for rounding.
            if (v < -0.02) {
                rejected = true;
            }
        }
        if (rejected) {
            continue;
        }
        double sum = 0.0;
        for (uint32_t r = 0; r < m.count; ++r) {
            c[r] = std::clamp(c[r], 0.0, 1.0);
            sum += c[r];
        }
        // Also avoids dividing by zero when every clamped weight is zero.
        if (sum < 1e-9) {
            continue;
        }
        Quad mix{};
        for (uint32_t r = 0; r < m.count; ++r) {
            c[r] /= sum;
            const Quad& p = q[m.members[r]];
            for (int ch = 0; ch < 4; ++ch) {
                mix[ch] += c[r] * p[ch];
            }
        }
        double error = 0.0;
        for (int ch = 0; ch < 4; ++ch) {
            const double d = x[ch] - mix[ch];
            error += d * d;
        }
        error += m.penalty;
        if (error < best_error) {
            best_error = error;
            best_penalty = m.penalty;
            best.members = m.members;
            best.weights = c;
            best.count = m.count;
        }
    }
    // The penalty only ranks the models. The residual reports the colour mismatch alone, floored
    // at zero.
    best.residual = static_cast<float>(std::max(best_error - best_penalty, 0.0));
    return best;
}

// Exact 16-byte pattern of a cell, so only bit-identical cells share a memo entry.
struct CellKey {
    uint64_t lo, hi;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    // Mixes both words by multiplication and an xor-shift to spread the bits over the table.
    size_t operator()(const CellKey& k) const {
        uint64_t h = k.lo * 0x9E3779B97F4A7C15ull;
        h ^= (k.hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 29));
    }
};

// Copies the four channels as two 8-byte words.
CellKey key_of(const Cell& cell) {
    CellKey key;
    std::memcpy(&key.lo, &cell[0], 8);
    std::memcpy(&key.hi, &cell[2], 8);
    return key;
}

// Total order of floats as a signed integer key (−0 below +0).
int32_t order_key(float v) {
    // For negative floats, xor-ing the magnitude bits reverses their order, so larger magnitudes
    // sort lower. −0 (sign bit only) becomes −1, just below +0's key of 0.
    const int32_t bits = std::bit_cast<int32_t>(v);
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// `count` planes of zeros, each made on a worker: large blocks the calling
// thread takes and gives back are fresh pages every time, while a worker's
// come from memory it already holds.
std::vector<Plane> zeroed_planes(size_t count, size_t cells, size_t threads) {
    // The ids only give parallel_map one item per plane. The lambda ignores which id it gets.
    std::vector<size_t> ids(count);
    std::iota(ids.begin(), ids.end(), size_t{0});
    return parallel_map(threads, std::span<const size_t>(ids), cells,
                        [](const size_t& n, size_t) { return Plane(n, 0.0f); });
}

}  // namespace

// Channels are scaled to 0..1 with alpha 1. White then sits at size − 2 and transparent (all zero)
// at size − 1, and the other steps rely on this layout. A one-colour palette gives red 0, white 1,
// clear 2.
std::vector<Quad> palette_quads(const FlatPalette& palette) {
    std::vector<Quad> quads;
    for (const Rgb& c : palette) {
        quads.push_back(Quad{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0});
    }
    quads.push_back(Quad{1.0, 1.0, 1.0, 1.0});
    quads.push_back(Quad{0.0, 0.0, 0.0, 0.0});
    return quads;
}

// Returns the squared distance, not the distance. Ties keep the lower index. An empty list gives
// {0, 0}.
std::pair<size_t, double> nearest_quad(const std::vector<Quad>& quads, const Quad& x) {
    size_t best = 0;
    double best_d = 0.0;
    for (size_t k = 0; k < quads.size(); ++k) {
        double d = 0.0;
        for (int ch = 0; ch < 4; ++ch) {
            const double e = x[ch] - quads[k][ch];
            d += e * e;
        }
        if (k == 0 || d < best_d) {
            best = k;
            best_d = d;
        }
    }
    return {best, best_d};
}

Coverage unmix_coverage(const CellGrid& grid, const std::vector<Quad>& quads, size_t threads) {
    Coverage out;
    const size_t cells = grid.size();
    // One plane more than there are quads: the last becomes the residual. That residual stays 0
    // for pure cells.
    out.planes = zeroed_planes(quads.size() + 1, cells, threads);
    out.residual = std::move(out.planes.back());
    out.planes.pop_back();
    const std::vector<MixModel> models = mixing_models(quads);
    // A cell's blend depends on its value alone, so every range keeps its
    // own memo and writes only its own cells.
    parallel_ranges(threads, cells, 16384, [&](size_t first, size_t last) {
        std::unordered_map<CellKey, uint32_t, CellKeyHash> memo;
        std::vector<Blend> solved;
        for (size_t i = first; i < last; ++i) {
            const Cell& cell = grid.cells[i];
            const Quad x{double(cell[0]), double(cell[1]), double(cell[2]), double(cell[3])};
            const auto [m, u] = nearest_quad(quads, x);
            // Pure cells skip the solver and the memo, and get that one plane at 1.
            if (std::sqrt(u) < PURE_DISTANCE) {
                out.planes[m][i] = 1.0f;
                continue;
            }
            // On a repeated cell, the memo gives the index of its earlier blend in `solved`.
            auto [it, fresh] = memo.try_emplace(key_of(cell), uint32_t(solved.size()));
            if (fresh) {
                solved.push_back(solve_cell(x, quads, models, m, u));
            }
            const Blend& b = solved[it->second];
            // Planes outside the blend keep their zero.
            for (uint32_t r = 0; r < b.count; ++r) {
                out.planes[b.members[r]][i] = static_cast<float>(b.weights[r]);
            }
            out.residual[i] = b.residual;
        }
        // The value is unused. parallel_ranges only needs something to collect per range.
        return 0;
    });
    return out;
}

namespace {

// Marks "no solid colour" in the int16 maps.
constexpr int16_t NONE = -1;
// Rows of cells per range of the blend steps.
constexpr size_t BLEND_ROWS = 16;

// The colour each cell is solid in (the highest such plane), or NONE.
std::vector<int16_t> solid_colours(const std::vector<Plane>& planes, size_t cells, size_t threads) {
    // The threshold is 0.9. Because the loop runs upward and overwrites, the highest plane at or
    // above it wins.
    std::vector<int16_t> solid(cells, NONE);
    parallel_ranges(threads, cells, 65536, [&](size_t first, size_t last) {
        for (size_t c = first; c < last; ++c) {
            for (size_t k = 0; k < planes.size(); ++k) {
                if (planes[k][c] >= 0.9f) {
                    solid[c] = int16_t(k);
                }
            }
        }
        return 0;
    });
    return solid;
}

// Farther than this from the blends of the two colours and white, the cell
// holds some other colour too.
constexpr double EDGE_FIT_DISTANCE = 2.0 * PURE_DISTANCE;
// Where two shapes drawn side by side share an edge pixel, up to a quarter
// of it keeps the paper's colour.
constexpr double MAX_EDGE_WHITE = 0.3;

// assign_edge_blends on rows first … last − 1: reads `solid` and writes only
// the cells of those rows.
void edge_blend_rows(Coverage& coverage, const CellGrid& grid, const std::vector<Quad>& quads,
                     const std::vector<int16_t>& solid, uint32_t first, uint32_t last) {
    // Indices follow palette_quads: white is second to last and clear is last.
    const size_t white = quads.size() - 2;
    const size_t clear = quads.size() - 1;
    const uint32_t w = grid.width, h = grid.height;
    const Quad& paper = quads[white];
    std::vector<int16_t> near;
    for (uint32_t y = first; y < last; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t c = size_t{y} * w + x;
            // Only cells with some white and no transparency can be two shapes plus paper.
            if (!(coverage.planes[white][c] > 0.0f) || coverage.planes[clear][c] != 0.0f) {
                continue;
            }
            near.clear();
            bool white_near = false;
            // Looks at a 5×5 window, clamped at the grid border.
            for (uint32_t j = y >= 2 ? y - 2 : 0; j <= std::min(h - 1, y + 2); ++j) {
                for (uint32_t i = x >= 2 ? x - 2 : 0; i <= std::min(w - 1, x + 2); ++i) {
                    const int16_t k = solid[size_t{j} * w + i];
                    white_near = white_near || k == int16_t(white);
                    // Collects distinct palette colours (not white or clear) that are solid
                    // nearby. Any solid white in the window cancels the cell, since its white may
                    // be real.
                    if (k != NONE && size_t(k) < white &&
                        std::find(near.begin(), near.end(), k) == near.end()) {
                        near.push_back(k);
                    }
                }
            }
            // Fewer than two colours leave no pair to split between.
            if (white_near || near.size() < 2) {
                continue;
            }
            const Cell& cell = grid.cells[c];
            Quad r{};
            for (int ch = 0; ch < 4; ++ch) {
                // The cell is measured from white, so white's weight 1 − α − β needs no term of
                // its own.
                r[ch] = double(cell[ch]) - paper[ch];
            }
            // Least squares of x = α·A + β·B + (1 − α − β)·white per pair;
            // the first pair met wins ties.
            double best = INFINITY, best_a = 0.0, best_b = 0.0;
            int16_t pick_a = NONE, pick_b = NONE;
            for (size_t ai = 0; ai < near.size(); ++ai) {
                for (size_t bi = ai + 1; bi < near.size(); ++bi) {
                    Quad u{}, v{};
                    for (int ch = 0; ch < 4; ++ch) {
                        u[ch] = quads[size_t(near[ai])][ch] - paper[ch];
                        v[ch] = quads[size_t(near[bi])][ch] - paper[ch];
                    }
                    const double uu = dot(u, u), uv = dot(u, v), vv = dot(v, v);
                    const double det = uu * vv - uv * uv;
                    if (!(std::abs(det) > 1e-9)) {
                        continue;
                    }
                    const double ur = dot(u, r), vr = dot(v, r);
                    // Cramer's rule on the 2×2 normal equations of r ≈ a·u + b·v.
                    const double a = (vv * ur - uv * vr) / det;
                    const double b = (uu * vr - uv * ur) / det;
                    // Rejects clearly negative weights and more than 0.3 white. A half-white cell
                    // gives 1 − a − b = 0.5 and is rejected. A cell with 0.6 red, 0.3 cyan and 0.1
                    // white passes.
                    if (a < -0.02 || b < -0.02 || 1.0 - a - b > MAX_EDGE_WHITE) {
                        continue;
                    }
                    double e = 0.0;
                    for (int ch = 0; ch < 4; ++ch) {
                        const double d = r[ch] - a * u[ch] - b * v[ch];
                        e += d * d;
                    }
                    if (e < best) {
                        best = e;
                        best_a = std::max(a, 0.0);
                        best_b = std::max(b, 0.0);
                        pick_a = near[ai];
                        pick_b = near[bi];
                    }
                }
            }
            // The fit must lie within 2·PURE_DISTANCE; the comparison is on squares. The weights
            // must also sum above zero before dividing.
            if (pick_a == NONE || !(best < EDGE_FIT_DISTANCE * EDGE_FIT_DISTANCE) ||
                !(best_a + best_b > 0.0)) {
                continue;
            }
            for (Plane& plane : coverage.planes) {
                plane[c] = 0.0f;
            }
            // White is dropped and the pair is rescaled to sum to one: 0.6 and 0.3 become 0.667
            // and 0.333.
            coverage.planes[size_t(pick_a)][c] = static_cast<float>(best_a / (best_a + best_b));
            coverage.planes[size_t(pick_b)][c] = static_cast<float>(best_b / (best_a + best_b));
            coverage.residual[c] = static_cast<float>(best);
        }
    }
}

// A cell between two colours and the blend of them it holds.
struct BetweenEdge {
    // The cell, its end colours, the weight t of a (b gets 1 − t), and the squared distance to
    // that blend.
    size_t cell;
    int16_t a, b;
    double t, error;
};

// Nearer than this to the line between the two colours, the cell holds
// nothing else.
constexpr double BETWEEN_FIT_DISTANCE = 2.0 * PURE_DISTANCE;
// Less than this of other colours leaves no speck.
constexpr float MAX_OTHER = 0.1f;

// The first cell solid in some colour one or two steps from (x, y) along
// (dx, dy), or NONE.
int16_t solid_along(const std::vector<int16_t>& ends, int64_t w, int64_t h, int64_t x, int64_t y,
                    int64_t dx, int64_t dy) {
    // Checks one step and then two steps out. Leaving the grid ends the search with NONE.
    for (int64_t r = 1; r <= 2; ++r) {
        const int64_t i = x + r * dx, j = y + r * dy;
        if (i < 0 || j < 0 || i >= w || j >= h) {
            return NONE;
        }
        const int16_t k = ends[size_t(j * w + i)];
        if (k != NONE) {
            return k;
        }
    }
    return NONE;
}

// Inside a solid area every neighbour is solid in the same colour.
bool inside_solid(const std::vector<int16_t>& ends, int64_t w, int64_t h, int64_t x, int64_t y) {
    // Border cells are compared only with the neighbours that exist. A cell with no solid colour
    // is never inside.
    const int16_t own = ends[size_t(y * w + x)];
    if (own == NONE) {
        return false;
    }
    for (int64_t j = std::max<int64_t>(y - 1, 0); j <= std::min(y + 1, h - 1); ++j) {
        for (int64_t i = std::max<int64_t>(x - 1, 0); i <= std::min(x + 1, w - 1); ++i) {
            if (ends[size_t(j * w + i)] != own) {
                return false;
            }
        }
    }
    return true;
}

// The edge cells of rows first … last − 1 between two of the colours `ends`
// holds, in scan order.
std::vector<BetweenEdge> between_edges(const Coverage& coverage, const CellGrid& grid,
                                       const std::vector<Quad>& quads,
                                       const std::vector<int16_t>& ends, size_t first,
                                       size_t last) {
    const int64_t w = grid.width, h = grid.height;
    const size_t planes = quads.size();
    // Horizontal, vertical and both diagonals. For each, the opposite sides are searched for two
    // different solid colours.
    const int64_t steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    std::vector<BetweenEdge> edges;
    for (int64_t y = int64_t(first); y < int64_t(last); ++y) {
        for (int64_t x = 0; x < w; ++x) {
            if (inside_solid(ends, w, h, x, y)) {
                continue;
            }
            const size_t c = size_t(y * w + x);
            const Cell& cell = grid.cells[c];
            const Quad v{double(cell[0]), double(cell[1]), double(cell[2]), double(cell[3])};
            BetweenEdge best{c, NONE, NONE, 0.0, INFINITY};
            for (const auto& d : steps) {
                const int16_t a = solid_along(ends, w, h, x, y, -d[0], -d[1]);
                const int16_t b = solid_along(ends, w, h, x, y, d[0], d[1]);
                if (a == NONE || b == NONE || a == b) {
                    continue;
                }
                float other = 0.0f;
                for (size_t k = 0; k < planes; ++k) {
                    if (k != size_t(a) && k != size_t(b)) {
                        other += coverage.planes[k][c];
                    }
                }
                // Only cells with more than 0.1 outside the two ends are rewritten. A cell already
                // near a two-colour blend is left alone. The negated form also skips NaN.
                if (!(other > MAX_OTHER)) {
                    continue;
                }
                // v ≈ t·A + (1 − t)·B
                const Quad& pa = quads[size_t(a)];
                const Quad& pb = quads[size_t(b)];
                Quad u{}, r{};
                for (int ch = 0; ch < 4; ++ch) {
                    u[ch] = pa[ch] - pb[ch];
                    r[ch] = v[ch] - pb[ch];
                }
                const double uu = dot(u, u);
                if (!(uu > 1e-12)) {
                    continue;
                }
                // Projection onto the segment from B to A, clamped to it. Purple (110,25,110)
                // between red (200,20,30) and blue (20,30,190) has r = u/2 exactly, so t = 0.5
                // with error 0.
                const double t = std::clamp(dot(u, r) / uu, 0.0, 1.0);
                double e = 0.0;
                for (int ch = 0; ch < 4; ++ch) {
                    const double diff = r[ch] - t * u[ch];
                    e += diff * diff;
                }
                // The direction with the lowest error wins. On a tie, the earlier direction stays.
                if (e < best.error) {
                    best = {c, a, b, t, e};
                }
            }
            // Each cell is pushed at most once, so an edge list never names the same cell twice.
            if (best.a != NONE && best.error < BETWEEN_FIT_DISTANCE * BETWEEN_FIT_DISTANCE) {
                edges.push_back(best);
            }
        }
    }
    return edges;
}

// between_edges over the whole grid, rows cut among up to `threads` workers.
std::vector<BetweenEdge> all_between_edges(const Coverage& coverage, const CellGrid& grid,
                                           const std::vector<Quad>& quads,
                                           const std::vector<int16_t>& ends, size_t threads) {
    // Each range reads only `ends`, the coverage and the grid, none of which change here.
    const std::vector<std::vector<BetweenEdge>> parts =
        parallel_ranges(threads, grid.height, BLEND_ROWS, [&](size_t first, size_t last) {
            return between_edges(coverage, grid, quads, ends, first, last);
        });
    std::vector<BetweenEdge> edges;
    for (const std::vector<BetweenEdge>& part : parts) {
        edges.insert(edges.end(), part.begin(), part.end());
    }
    return edges;
}

// Whether the edge cell touches a cell solid in its own third colour that is
// no edge cell itself.
bool tip_of_third_colour(const BetweenEdge& e, uint8_t own, const std::vector<int16_t>& solid,
                         const std::vector<uint8_t>& is_edge, int64_t w, int64_t h) {
    // If the cell's dominant plane is one of its ends, it holds no third colour.
    if (own == uint8_t(e.a) || own == uint8_t(e.b)) {
        return false;
    }
    const int64_t x = int64_t(e.cell) % w, y = int64_t(e.cell) / w;
    for (int64_t j = std::max<int64_t>(y - 1, 0); j <= std::min(y + 1, h - 1); ++j) {
        for (int64_t i = std::max<int64_t>(x - 1, 0); i <= std::min(x + 1, w - 1); ++i) {
            const size_t n = size_t(j * w + i);
            // A non-edge neighbour solid in the cell's own colour shows that colour continuing as
            // a real area, such as a bar ending in this cell. Such a cell is kept.
            if (n != e.cell && !is_edge[n] && solid[n] == int16_t(own)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void assign_edge_blends(Coverage& coverage, const CellGrid& grid, const std::vector<Quad>& quads,
                        size_t threads) {
    // Needs at least two palette colours besides white and clear. Coverage must match the quads
    // and the grid, or nothing changes.
    if (quads.size() < 4 || coverage.planes.size() != quads.size() ||
        coverage.residual.size() != grid.size()) {
        return;
    }
    // Read before any cell changes.
    const std::vector<int16_t> solid = solid_colours(coverage.planes, grid.size(), threads);
    // Each range writes only its own rows and reads only `solid` and its own cells, so any split
    // gives the same planes.
    parallel_ranges(threads, grid.height, BLEND_ROWS, [&](size_t first, size_t last) {
        edge_blend_rows(coverage, grid, quads, solid, uint32_t(first), uint32_t(last));
        return 0;
    });
}

void assign_between_blends(Coverage& coverage, const CellGrid& grid, const std::vector<Quad>& quads,
                           size_t threads) {
    // Mismatched inputs, or fewer than three quads, leave the coverage unchanged.
    if (coverage.planes.size() != quads.size() || coverage.residual.size() != grid.size() ||
        quads.size() < 3) {
        return;
    }
    const int64_t w = grid.width, h = grid.height;
    const std::vector<int16_t> solid = solid_colours(coverage.planes, grid.size(), threads);
    // An edge cell solid in a third colour is no end of another edge: found
    // once, such cells are left out of the ends and the edges found again.
    std::vector<BetweenEdge> edges = all_between_edges(coverage, grid, quads, solid, threads);
    std::vector<int16_t> ends = solid;
    for (const BetweenEdge& e : edges) {
        const uint8_t own = dominant_plane(coverage.planes, e.cell);
        // The cell's dominant plane is neither end, so it is a third colour, for example a purple
        // cell between red and blue. It cannot serve as an end for its neighbours.
        if (own != uint8_t(e.a) && own != uint8_t(e.b)) {
            ends[e.cell] = NONE;
        }
    }
    edges = all_between_edges(coverage, grid, quads, ends, threads);
    // Marks the edges of the second pass. tip_of_third_colour reads it to tell edge cells from
    // real areas.
    std::vector<uint8_t> is_edge(grid.size(), 0);
    for (const BetweenEdge& e : edges) {
        is_edge[e.cell] = 1;
    }
    // Every edge changes its own cell alone.
    parallel_ranges(threads, edges.size(), 4096, [&](size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) {
            const BetweenEdge& e = edges[k];
            const uint8_t own = dominant_plane(coverage.planes, e.cell);
            if (tip_of_third_colour(e, own, solid, is_edge, w, h)) {
                continue;
            }
            for (Plane& plane : coverage.planes) {
                plane[e.cell] = 0.0f;
            }
            // t goes to a and 1 − t to b, and every other plane of the cell drops to zero.
            coverage.planes[size_t(e.a)][e.cell] = static_cast<float>(e.t);
            coverage.planes[size_t(e.b)][e.cell] = static_cast<float>(1.0 - e.t);
            coverage.residual[e.cell] = static_cast<float>(e.error);
        }
        return 0;
    });
}

// Compares order keys with >=, so a later plane wins ties and +0 beats −0. Example: 0.5 in planes
// 0 and 1 gives 1. Empty planes give 0.
uint8_t dominant_plane(const std::vector<Plane>& planes, size_t cell) {
    uint8_t best = 0;
    int32_t best_key = 0;
    for (size_t p = 0; p < planes.size(); ++p) {
        const int32_t key = order_key(planes[p][cell]);
        if (p == 0 || key >= best_key) {
            best = uint8_t(p);
            best_key = key;
        }
    }
    return best;
}

// One dominant-plane index per cell, computed independently, so the ranges need no coordination.
std::vector<uint8_t> label_grid(const std::vector<Plane>& planes, size_t cell_count,
                                size_t threads) {
    std::vector<uint8_t> labels(cell_count, 0);
    parallel_ranges(threads, cell_count, 65536, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            labels[i] = dominant_plane(planes, i);
        }
        return 0;
    });
    return labels;
}

namespace {

// A separable Gaussian with σ 0.8, radius 3 and weights summing to one. The border is clamped,
// which repeats edge cells. The horizontal pass writes scratch and the vertical pass writes back
// into the plane, so scratch must hold w·h values. Since the blur is linear and normalised, a
// cell's sum across all planes is preserved.
void blur_plane(Plane& plane, uint32_t w, uint32_t h, Plane& scratch) {
    std::array<double, 7> weight{};
    double total = 0.0;
    for (int k = -3; k <= 3; ++k) {
        const double r = k / 0.8;
        weight[k + 3] = std::exp(-0.5 * (r * r));
        total += weight[k + 3];
    }
    for (double& wk : weight) {
        wk /= total;
    }
    const int64_t W = w, H = h;
    for (int64_t y = 0; y < H; ++y) {
        const float* row = plane.data() + y * W;
        for (int64_t x = 0; x < W; ++x) {
            double v = 0.0;
            for (int k = -3; k <= 3; ++k) {
                v += weight[k + 3] * row[std::clamp<int64_t>(x + k, 0, W - 1)];
            }
            scratch[y * W + x] = static_cast<float>(v);
        }
    }
    for (int64_t x = 0; x < W; ++x) {
        for (int64_t y = 0; y < H; ++y) {
            double v = 0.0;
            for (int k = -3; k <= 3; ++k) {
                v += weight[k + 3] * scratch[std::clamp<int64_t>(y + k, 0, H - 1) * W + x];
            }
            plane[y * W + x] = static_cast<float>(v);
        }
    }
}

}  // namespace

// Planes n and n + 1 are white and clear, after n palette colours. Returns whether the planes were
// blurred.
bool condition_planes(std::vector<Plane>& planes, uint32_t width, uint32_t height, size_t n,
                      size_t threads) {
    const size_t w = width, h = height;
    const size_t cells = w * h;
    // With no cells or too few planes, nothing changes.
    if (cells == 0 || planes.size() < n + 2) {
        return false;
    }
    const std::vector<uint8_t> labels = label_grid(planes, cells, threads);
    struct Tally {
        uint64_t transitions = 0;
        uint64_t mixed = 0;
    };
    const std::vector<Tally> tallies =
        parallel_ranges(threads, h, 16, [&](size_t first, size_t last) {
            Tally t;
            for (size_t y = first; y < last; ++y) {
                for (size_t x = 0; x < w; ++x) {
                    const size_t i = y * w + x;
                    // A cell counts once if its right or lower neighbour has a different label.
                    const bool right = x + 1 < w && labels[i + 1] != labels[i];
                    const bool below = y + 1 < h && labels[i + w] != labels[i];
                    if (right || below) {
                        ++t.transitions;
                    }
                    float greatest = planes[0][i];
                    for (const Plane& p : planes) {
                        greatest = std::max(greatest, p[i]);
                    }
                    // Mixed means no plane reaches 0.9.
                    if (greatest < 0.9f) {
                        ++t.mixed;
                    }
                }
            }
            return t;
        });
    uint64_t transitions = 0;
    uint64_t mixed = 0;
    for (const Tally& t : tallies) {
        transitions += t.transitions;
        mixed += t.mixed;
    }
    // Hard edges have too few mixed cells for their transitions. For example, 15 transition cells
    // count as soft only with at least 4 mixed cells (4·4 = 16 ≥ 15). With no transitions, nothing
    // is blurred.
    const bool hard = transitions > 0 && 4 * mixed < transitions;
    if (hard) {
        std::vector<Plane*> each;
        for (Plane& p : planes) {
            each.push_back(&p);
        }
        // One task per plane, each with its own scratch buffer.
        parallel_map(threads, std::span<Plane* const>(each), 0, [&](const int&, Plane* p) {
            Plane scratch(cells);
            blur_plane(*p, width, height, scratch);
            return 0;
        });
    }

    // Transparency the artwork encloses is paper, not outside.
    Plane& clear = planes[n + 1];
    // White and clear come after the n palette colours.
    Plane& white = planes[n];
    std::vector<uint8_t> enclosed(cells, 0);
    std::vector<uint8_t> seen(cells, 0);
    std::vector<size_t> component;
    std::vector<size_t> stack;
    for (size_t start = 0; start < cells; ++start) {
        // Flood fills 4-connected cells whose transparency exceeds 0.2. Cells touching only
        // diagonally fall in separate components.
        if (seen[start] || !(clear[start] > 0.2f)) {
            continue;
        }
        component.clear();
        bool open = false;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            component.push_back(i);
            const size_t x = i % w, y = i / w;
            // Reaching the grid border marks the whole component as outside.
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) {
                open = true;
            }
            auto visit = [&](size_t j) {
                if (!seen[j] && clear[j] > 0.2f) {
                    seen[j] = 1;
                    stack.push_back(j);
                }
            };
            if (x > 0)
                visit(i - 1);
            if (x + 1 < w)
                visit(i + 1);
            if (y > 0)
                visit(i - w);
            if (y + 1 < h)
                visit(i + w);
        }
        if (!open) {
            for (size_t i : component) {
                enclosed[i] = 1;
            }
        }
    }
    // Grows each enclosed area by one cell in all eight directions, so its partly clear fringe
    // converts as well.
    std::vector<uint8_t> grown(cells, 0);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            if (!enclosed[y * w + x]) {
                continue;
            }
            for (size_t yy = (y > 0 ? y - 1 : 0); yy <= std::min(h - 1, y + 1); ++yy) {
                for (size_t xx = (x > 0 ? x - 1 : 0); xx <= std::min(w - 1, x + 1); ++xx) {
                    grown[yy * w + xx] = 1;
                }
            }
        }
    }
    for (size_t i = 0; i < cells; ++i) {
        if (grown[i] && clear[i] > 0.02f) {
            // Moves the transparent share into white, so the cell's sum across planes stays the
            // same.
            white[i] += clear[i];
            clear[i] = 0.0f;
        }
    }
    return hard;
}

}  // namespace trace
