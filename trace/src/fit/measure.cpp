/*
 * Measures and converts point lists and cubic chains for the fitters: even resampling of rings and
 * runs, flattening of chains into points, two-way proximity checks, Douglas–Peucker simplification
 * into straight chains, and area and ordering helpers. all_within_distance drives Reach, Probe and
 * the cell filing. Each point of one list is looked for in a window of the other list around the
 * last match, then by a few full scans, then through a filing of the other list by square cells of
 * the distance's size. Every path accepts the same pairs, so the answer does not depend on which
 * path finds the match.
 */
#include "trace/src/fit/measure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "geom/src/path.h"
#include "geom/src/point_math.h"

namespace trace {

namespace {

bool all_finite(const std::vector<Point>& pts) {
    return std::all_of(pts.begin(), pts.end(), [](Point p) { return geom::is_finite(p); });
}

// Points at arc lengths k·total/count along consecutive edges of `pts`
// (edge i runs from pts[i] to pts[(i + 1) % size]); lens holds the edge lengths.
void walk_edges(const std::vector<Point>& pts, const std::vector<double>& lens, double total,
                size_t from, size_t to, size_t count, std::vector<Point>& out) {
    // edge and acc carry over between targets: targets only grow with k, so the walk never moves
    // back. Example: a unit square (total 4, count 8) with k = 3 gives target 1.5; edge 0 is
    // passed (acc 1), and t = 0.5 puts the point at the middle of edge 1.
    size_t edge = 0;
    double acc = 0.0;
    for (size_t k = from; k < to; ++k) {
        const double target = static_cast<double>(k) * total / static_cast<double>(count);
        // The edge + 1 bound stops on the last edge whatever the rounding of acc, so lens[edge]
        // stays in range.
        while (edge + 1 < lens.size() && acc + lens[edge] < target) {
            acc += lens[edge];
            ++edge;
        }
        const Point a = pts[edge];
        const Point b = pts[edge + 1 < pts.size() ? edge + 1 : 0];
        // A zero-length edge puts the point on its start instead of dividing by zero.
        const double t = lens[edge] > 0.0 ? (target - acc) / lens[edge] : 0.0;
        out.push_back(a + (b - a) * t);
    }
}

// floor/round results clamped into [lo, hi] before the integer conversion.
size_t clamped_count(double v, size_t lo, size_t hi) {
    // Written as a negated test so NaN, as well as anything below lo, yields lo; floor(2.7) = 2
    // with lo 8 gives 8.
    if (!(v >= static_cast<double>(lo))) {
        return lo;
    }
    if (v >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<size_t>(v);
}

// The cell index floor(v / size) as a signed integer. Example: q = -2.5 truncates to -2, which is
// above q, so the cell is -3; q = -3 stays -3.
int64_t cell_of(double v, double size) {
    const double q = v / size;
    // The common case without a call to floor: truncation, one down for
    // negative fractions.
    if (q > -1.0e18 && q < 1.0e18) {
        const auto t = static_cast<int64_t>(q);
        return static_cast<double>(t) > q ? t - 1 : t;
    }
    // Huge or non-finite quotients go through floor; NaN maps to cell 0.
    const double c = std::floor(q);
    if (std::isnan(c)) {
        return 0;
    }
    // Leaves room for the ±1 neighbour cells.
    constexpr double LIMIT = 4.0e18;
    return static_cast<int64_t>(std::clamp(c, -LIMIT, LIMIT));
}

// The bounds of the distance tests, worked out once for a whole list.
struct Reach {
    double distance = 0.0;
    double sure_within = 0.0;  // squared distances below are surely within
    double sure_beyond = 0.0;  // and above surely beyond
    bool cells_sure = false;   // the quotients by the distance are meaningful
    // Largest per-axis gap that surely keeps two points in the same or neighbouring cells.
    double axis_reach = 0.0;
    // Coordinates up to this size give cell quotients at most a million in magnitude.
    double range = 0.0;

    explicit Reach(double d) : distance(d) {
        const double lim = d * d;
        // The 1e-9 margins are far wider than the rounding of the squared sum, so only pairs in
        // that thin band need the exact hypot.
        sure_within = lim * (1.0 - 1e-9);
        sure_beyond = lim * (1.0 + 1e-9);
        cells_sure = d >= 1e-300;
        axis_reach = d * (1.0 - 1e-9);
        range = d * 1e6;
    }
};

// hypot(a − b) ≤ d, with the exact test only where the cheap one is unsure.
bool close_enough(Point a, Point b, const Reach& r) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double sq = dx * dx + dy * dy;
    if (sq < r.sure_within) {
        return true;
    }
    if (sq > r.sure_beyond) {
        return false;
    }
    return std::hypot(dx, dy) <= r.distance;
}

// One point of a against the points of b: a point of b counts as near it
// when it lies in its cell or a neighbouring one and within the distance, as
// the filing by cell finds it.
class Probe {
public:
    // sure_cells_ holds when p's own coordinates are within range, so its cell quotient is small
    // enough for the axis-margin shortcut in near.
    Probe(Point p, const Reach& r)
        : p_(p),
          r_(r),
          sure_cells_(r.cells_sure && std::fabs(p.x) <= r.range && std::fabs(p.y) <= r.range) {}

    bool near(Point q) const {
        // The same distance test as match_in_cells, followed by the same cell test, so a pair
        // accepted here is also accepted through the filing, and the reverse.
        if (!close_enough(p_, q, r_)) {
            return false;
        }
        // Surely in the same or neighbouring cells: closer than the distance
        // along both axes by a margin, where the cell quotients are far more
        // precise than that margin.
        if (sure_cells_ && std::fabs(p_.x - q.x) <= r_.axis_reach &&
            std::fabs(p_.y - q.y) <= r_.axis_reach && std::fabs(q.x) <= r_.range &&
            std::fabs(q.y) <= r_.range) {
            return true;
        }
        // Otherwise the cells are computed exactly as file_by_cell files them.
        const int64_t cx = cell_of(p_.x, r_.distance);
        const int64_t cy = cell_of(p_.y, r_.distance);
        const int64_t qx = cell_of(q.x, r_.distance);
        const int64_t qy = cell_of(q.y, r_.distance);
        return qx >= cx - 1 && qx <= cx + 1 && qy >= cy - 1 && qy <= cy + 1;
    }

private:
    Point p_;
    // Held by reference: the Reach must outlive the Probe, as it does in all_within_distance.
    const Reach& r_;
    bool sure_cells_;
};

// A near point of b among the few after and before b[last].
std::optional<size_t> match_near(const Probe& probe, const std::vector<Point>& b, size_t last) {
    // Forward from last (24 entries, last included) first, then backward over up to 8 entries
    // before it, nearest first.
    constexpr size_t AHEAD = 24;
    constexpr size_t BEHIND = 8;
    const size_t end = std::min(b.size(), last + AHEAD);
    for (size_t k = last; k < end; ++k) {
        if (probe.near(b[k])) {
            return k;
        }
    }
    const size_t begin = last > BEHIND ? last - BEHIND : 0;
    // Counts down from just below last; min(last, end) keeps the start inside b when last lies at
    // or past its end.
    for (size_t k = std::min(last, end); k-- > begin;) {
        if (probe.near(b[k])) {
            return k;
        }
    }
    return std::nullopt;
}

// A near point of b anywhere.
std::optional<size_t> match_anywhere(const Probe& probe, const std::vector<Point>& b) {
    for (size_t k = 0; k < b.size(); ++k) {
        if (probe.near(b[k])) {
            return k;
        }
    }
    return std::nullopt;
}

struct CellHash {
    size_t operator()(const std::pair<int64_t, int64_t>& c) const {
        const auto x = static_cast<uint64_t>(c.first) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(x ^ (static_cast<uint64_t>(c.second) + (x >> 29)));
    }
};

struct FiledPoint {
    int64_t cx;
    int64_t cy;
    Point p;
    size_t index;  // in the list filed
};

// Points sorted by cell, and each cell's range.
struct CellFiling {
    std::vector<FiledPoint> points;
    std::unordered_map<std::pair<int64_t, int64_t>, std::pair<size_t, size_t>, CellHash> ranges;
};

// Sorting by (cx, cy) groups equal cells together, so each cell maps to one half-open range [i, j)
// of the sorted points.
CellFiling file_by_cell(const std::vector<Point>& b, double distance) {
    CellFiling f;
    f.points.reserve(b.size());
    for (size_t k = 0; k < b.size(); ++k) {
        f.points.push_back({cell_of(b[k].x, distance), cell_of(b[k].y, distance), b[k], k});
    }
    std::sort(f.points.begin(), f.points.end(), [](const FiledPoint& l, const FiledPoint& r) {
        return l.cx != r.cx ? l.cx < r.cx : l.cy < r.cy;
    });
    f.ranges.reserve(f.points.size());
    for (size_t i = 0; i < f.points.size();) {
        size_t j = i + 1;
        while (j < f.points.size() && f.points[j].cx == f.points[i].cx &&
               f.points[j].cy == f.points[i].cy) {
            ++j;
        }
        f.ranges.emplace(std::pair{f.points[i].cx, f.points[i].cy}, std::pair{i, j});
        i = j;
    }
    return f;
}

// The index of a filed point within the distance of p, searched in p's cell
// (cx, cy) and its neighbours.
std::optional<size_t> match_in_cells(const CellFiling& f, Point p, int64_t cx, int64_t cy,
                                     const Reach& r) {
    // Own cell first: that is where the match usually is.
    constexpr int64_t ORDER[9][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                     {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Returns the first close point in this order, as an index into the unsorted list, so the
    // caller can resume the windowed search from it.
    for (const auto& d : ORDER) {
        const auto it = f.ranges.find({cx + d[0], cy + d[1]});
        if (it == f.ranges.end()) {
            continue;
        }
        for (size_t k = it->second.first; k < it->second.second; ++k) {
            if (close_enough(p, f.points[k].p, r)) {
                return f.points[k].index;
            }
        }
    }
    return std::nullopt;
}

int64_t total_order_key(double v) {
    // For negatives the arithmetic shift gives all ones and the XOR flips every bit but the sign,
    // so integer order follows the IEEE total order: -2.0 gets a smaller key than -1.0, and -0.0
    // (key -1) sorts just below +0.0 (key 0).
    const auto bits = std::bit_cast<int64_t>(v);
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

}  // namespace

bool segment_is_straight(const CubicSegment& seg) {
    return geom::segment_distance(seg.p1, seg.p0, seg.p3) <= 1e-6 &&
           geom::segment_distance(seg.p2, seg.p0, seg.p3) <= 1e-6;
}

std::vector<bool> straight_segment_flags(const std::vector<CubicSegment>& chain) {
    std::vector<bool> flags(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        flags[i] = segment_is_straight(chain[i]);
    }
    return flags;
}

CubicSegment straight_segment(Point a, Point b) {
    const Point d = b - a;
    return {a, a + d / 3.0, a + 2.0 * d / 3.0, b};
}

std::optional<Resampled> resample_ring(const std::vector<Point>& ring, double step) {
    // Needs three points, all finite, and a positive step; the negated test also turns a NaN step
    // away.
    if (ring.size() < 3 || !all_finite(ring) || !(step > 0.0)) {
        return std::nullopt;
    }
    const size_t n = ring.size();
    std::vector<double> lens(n);
    double perimeter = 0.0;
    for (size_t i = 0; i < n; ++i) {
        lens[i] = geom::distance(ring[i], ring[i + 1 < n ? i + 1 : 0]);
        perimeter += lens[i];
    }
    // A step at least as long as the whole ring leaves nothing to sample.
    if (!std::isfinite(perimeter) || step >= perimeter) {
        return std::nullopt;
    }
    // floor keeps the actual spacing at or above step except where 8 points are forced: perimeter
    // 100 and step 3 give 33 points 3.03 apart, while perimeter 10 and step 3 give 8 points 1.25
    // apart.
    const size_t count = clamped_count(std::floor(perimeter / step), 8, MAX_RESAMPLE_POINTS);
    Resampled r;
    r.points.reserve(count);
    // Samples start at ring[0]; the last edge closes back to it through the wrap in walk_edges.
    walk_edges(ring, lens, perimeter, 0, count, count, r.points);
    r.step = perimeter / static_cast<double>(count);
    return r;
}

std::optional<Resampled> resample_run(const std::vector<Point>& run, double step) {
    if (run.size() < 2 || !all_finite(run) || !(step > 0.0)) {
        return std::nullopt;
    }
    const size_t n = run.size();
    std::vector<double> lens(n - 1);
    double total = 0.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        lens[i] = geom::distance(run[i], run[i + 1]);
        total += lens[i];
    }
    if (!(total > 0.0) || !std::isfinite(total)) {
        return std::nullopt;
    }
    // round, not floor, and at least one interval: total 10 and step 3 give count 3, so points at
    // 0, 3.33, 6.67 and 10.
    const size_t count = clamped_count(std::round(total / step), 1, MAX_RESAMPLE_POINTS);
    Resampled r;
    r.points.reserve(count + 1);
    r.points.push_back(run.front());
    // Only the interior targets k = 1..count-1 are walked; the exact end points are pushed around
    // them, giving count + 1 points.
    walk_edges(run, lens, total, 1, count, count, r.points);
    r.points.push_back(run.back());
    r.step = total / static_cast<double>(count);
    return r;
}

std::vector<Point> flatten_segments(const std::vector<CubicSegment>& chain, double step) {
    // Negated so that NaN also becomes the 0.001 floor.
    if (!(step >= 0.001)) {
        step = 0.001;
    }
    std::vector<Point> out;
    for (const CubicSegment& s : chain) {
        // The control polygon's length, which is at least the curve's, divided by the step sets
        // the sample count for each segment.
        const double l =
            (geom::distance(s.p1, s.p0) + geom::distance(s.p2, s.p1) + geom::distance(s.p3, s.p2)) /
            step;
        // Between 8 and 20000 intervals, sampled at both ends, so every joint appears twice.
        const size_t n = clamped_count(std::floor(l), 8, 20000);
        for (size_t i = 0; i <= n; ++i) {
            out.push_back(geom::cubic_point(s, static_cast<double>(i) / static_cast<double>(n)));
        }
        // Checked after each whole segment, so the output can exceed the cap by up to one
        // segment's 20001 points.
        if (out.size() > MAX_FLATTEN_POINTS) {
            break;
        }
    }
    return out;
}

bool all_within_distance(const std::vector<Point>& a, const std::vector<Point>& b,
                         double distance) {
    // A zero, negative or NaN distance fails even for an empty a.
    if (!(distance > 0.0)) {
        return false;
    }
    if (a.empty()) {
        return true;
    }
    // Both lists usually run along one outline, so a point's match lies near
    // the last one found. A miss (a list starting elsewhere on a ring) is
    // searched through b; only after a few misses are b's cells filed.
    constexpr size_t SCANS = 4;
    size_t scans = 0;
    std::optional<CellFiling> filed;
    size_t last = 0;
    const Reach reach(distance);
    for (const Point p : a) {
        const Probe probe(p, reach);
        // On a miss, the first SCANS misses each scan all of b; later misses use the filing, which
        // is built once on first need.
        std::optional<size_t> match = match_near(probe, b, last);
        if (!match && scans < SCANS) {
            ++scans;
            match = match_anywhere(probe, b);
        } else if (!match) {
            if (!filed) {
                filed = file_by_cell(b, distance);
            }
            match =
                match_in_cells(*filed, p, cell_of(p.x, distance), cell_of(p.y, distance), reach);
        }
        if (!match) {
            return false;
        }
        // Later windows are placed around this index of b.
        last = *match;
    }
    return true;
}

double chain_signed_area(const std::vector<CubicSegment>& chain, Point origin) {
    double area = 0.0;
    for (const CubicSegment& s : chain) {
        area +=
            geom::cubic_signed_area({s.p0 - origin, s.p1 - origin, s.p2 - origin, s.p3 - origin});
    }
    return area;
}

bool outline_matches(const std::vector<CubicSegment>& chain, const std::vector<Point>& ring,
                     double distance) {
    if (chain.size() < 2 || ring.empty()) {
        return false;
    }
    // The negated test also refuses a NaN area.
    if (!(std::fabs(chain_signed_area(chain, ring.front())) > 0.25)) {
        return false;
    }
    // Both directions must hold; the chain is sampled more finely (0.1) when it is the list being
    // searched.
    return all_within_distance(flatten_segments(chain, 0.25), ring, distance) &&
           all_within_distance(ring, flatten_segments(chain, 0.1), distance);
}

void simplify_polyline(const std::vector<Point>& points, size_t first, size_t last,
                       std::vector<bool>& keep, double tolerance) {
    const size_t n = points.size();
    // keep must have a flag for every point; otherwise nothing is marked.
    if (n == 0 || keep.size() < n) {
        return;
    }
    // An explicit stack of spans replaces recursion, so long lists do not deepen the call stack.
    std::vector<std::pair<size_t, size_t>> stack{{first, last}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        // Adjacent ends leave nothing in between. The ends themselves are never flagged here; the
        // caller marks them.
        if (b <= a + 1) {
            continue;
        }
        const Point pa = points[a % n];
        const Point pb = points[b % n];
        double best = 0.0;
        size_t best_index = a;
        bool any = false;
        for (size_t i = a + 1; i < b; ++i) {
            const double d = geom::segment_distance(points[i % n], pa, pb);
            // The first non-NaN distance is taken whatever its size; after that only strictly
            // larger ones replace it, so ties keep the earliest point and NaN distances are never
            // chosen.
            if (!any || d > best) {
                if (!std::isnan(d)) {
                    best = d;
                    best_index = i;
                    any = true;
                }
            }
        }
        // Split at the farthest point only when it lies beyond the tolerance; if every distance
        // was NaN, the span is left alone.
        if (any && best > tolerance) {
            keep[best_index % n] = true;
            stack.emplace_back(a, best_index);
            stack.emplace_back(best_index, b);
        }
    }
}

std::vector<CubicSegment> polygon_fit(const std::vector<Point>& ring, double tolerance) {
    std::vector<CubicSegment> chain;
    if (ring.empty()) {
        return chain;
    }
    const size_t n = ring.size();
    // The point farthest from ring[0] (the last of equal ones, by >=) becomes the second anchor,
    // splitting the ring into two open halves.
    size_t far = 0;
    double far_d = -1.0;
    for (size_t i = 0; i < n; ++i) {
        const Point d = ring[i] - ring[0];
        const double d2 = geom::dot(d, d);
        if (d2 >= far_d) {
            far_d = d2;
            far = i;
        }
    }
    // ext repeats ring[0] at index n so the second half can end on it; keep has n + 1 flags to
    // match, and flag n is ignored below.
    std::vector<Point> ext = ring;
    ext.push_back(ring[0]);
    std::vector<bool> keep(n + 1, false);
    keep[0] = true;
    keep[far] = true;
    simplify_polyline(ext, 0, far, keep, tolerance);
    simplify_polyline(ext, far, n, keep, tolerance);
    std::vector<Point> kept;
    for (size_t i = 0; i < n; ++i) {
        if (keep[i]) {
            kept.push_back(ring[i]);
        }
    }
    // Consecutive kept points, with the last joined back to the first, become straight segments
    // whose handles sit on their ends.
    for (size_t i = 0; i < kept.size(); ++i) {
        const Point a = kept[i];
        const Point b = kept[(i + 1) % kept.size()];
        chain.push_back({a, a, b, b});
    }
    return chain;
}

std::vector<CubicSegment> straight_segments(const std::vector<Point>& points) {
    std::vector<CubicSegment> chain;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = points[i];
        const Point b = points[i + 1];
        // Exact equality: only repeated points are dropped, however close others are.
        if (!(a == b)) {
            chain.push_back({a, a, b, b});
        }
    }
    return chain;
}

bool point_less(Point a, Point b) {
    const int64_t ax = total_order_key(a.x);
    const int64_t bx = total_order_key(b.x);
    if (ax != bx) {
        return ax < bx;
    }
    return total_order_key(a.y) < total_order_key(b.y);
}

void reverse_chain(std::vector<CubicSegment>& chain) {
    std::reverse(chain.begin(), chain.end());
    for (CubicSegment& s : chain) {
        // Swapping each segment's ends keeps the reversed chain connected: each segment ends where
        // the next one starts.
        s = {s.p3, s.p2, s.p1, s.p0};
    }
}

double shoelace_doubled(const std::vector<Point>& ring) {
    if (ring.empty()) {
        return 0.0;
    }
    // Coordinates are taken relative to the first point; the closing term pairs the last point
    // with the first.
    const Point o = ring[0];
    double sum = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point a = ring[i] - o;
        const Point b = ring[i + 1 < ring.size() ? i + 1 : 0] - o;
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

bool chain_is_finite(const std::vector<CubicSegment>& chain) {
    return std::all_of(chain.begin(), chain.end(), [](const CubicSegment& s) {
        return geom::is_finite(s.p0) && geom::is_finite(s.p1) && geom::is_finite(s.p2) &&
               geom::is_finite(s.p3);
    });
}

}  // namespace trace
