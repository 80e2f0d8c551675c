/*
 * Unit tests for the fitting utilities shared by outline restoration. They cover cubic chain
 * fitting, ring and run resampling, point-set proximity and outline matching, polygon
 * simplification, smoothing, arc splitting, the circle fit's residual, and how fit_run classifies
 * runs. Several tests compare a fast routine against a brute-force reference, such as
 * chain_distance or brute_within, or against exact expected counts and end points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "geom/src/bezier.h"
#include "geom/src/point_math.h"
#include "trace/src/fit/cubic_fit.h"
#include "trace/src/fit/measure.h"
#include "trace/src/fit/run_fit.h"

namespace trace {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Largest distance from any point to the nearest point of the chain.
double chain_distance(const std::vector<CubicSegment>& chain, const std::vector<Point>& pts) {
    // Works by brute force: each point takes its nearest distance over all segments, and the worst
    // of these is returned. An empty chain gives infinity for any point.
    double worst = 0.0;
    for (const Point p : pts) {
        double best = std::numeric_limits<double>::infinity();
        for (const CubicSegment& s : chain) {
            best = std::min(best, geom::nearest_point_on_cubic(s, p).distance);
        }
        worst = std::max(worst, best);
    }
    return worst;
}

// Joints are compared exactly, not approximately, because each segment must start on the very
// point where the previous one ended.
void expect_connected(const std::vector<CubicSegment>& chain, Point first, Point last) {
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front().p0, first);
    EXPECT_EQ(chain.back().p3, last);
    for (size_t i = 1; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].p0, chain[i - 1].p3) << "joint " << i;
    }
}

TEST(CubicFit, ShortRunsAndBadTolerances) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        double tolerance;
        size_t segments;
    };
    // A tolerance that is zero, NaN or negative yields nothing. A single point with a positive
    // tolerance still yields one segment, from the point to itself.
    const std::vector<Case> cases = {
        {"empty", {}, 1.0, 0},
        {"one point", {{3, 4}}, 1.0, 1},
        {"one point, zero tolerance", {{3, 4}}, 0.0, 0},
        {"one point, NaN tolerance", {{3, 4}}, NaN, 0},
        {"negative tolerance", {{0, 0}, {1, 0}, {2, 0}}, -1.0, 0},
        {"coincident points", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 0.5, 1},
    };
    for (const Case& c : cases) {
        std::vector<CubicSegment> out;
        fit_cubic_recursive(c.points, 0, out, {1, 0}, {-1, 0}, c.tolerance);
        EXPECT_EQ(out.size(), c.segments) << c.name;
        for (const CubicSegment& s : out) {
            EXPECT_EQ(s.p0, c.points.front()) << c.name;
            EXPECT_EQ(s.p3, c.points.back()) << c.name;
        }
    }
}

TEST(CubicFit, TwoPointsTakeThirdOfChordAlongTangents) {
    // The chord is 6, so each handle is 2 along its tangent: (0,0) + 2·(0,1) and (6,0) + 2·(0,−1).
    std::vector<CubicSegment> out;
    fit_cubic_recursive({{0, 0}, {6, 0}}, 0, out, {0, 1}, {0, -1}, 0.1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].p1, (Point{0, 2}));
    EXPECT_EQ(out[0].p2, (Point{6, -2}));
}

TEST(CubicFit, ChainStaysWithinToleranceAndJoinsEnds) {
    // A wave of several periods cannot be one cubic; a zigzag cannot be fitted
    // at all within a tiny tolerance and must still give a joined chain.
    std::vector<Point> wave;
    // There are 201 samples over x from 0 to 50. sin(0.08i) has a period of about 78.5 samples, so
    // the wave holds roughly two and a half periods.
    for (int i = 0; i <= 200; ++i) {
        wave.push_back({i * 0.25, 6.0 * std::sin(i * 0.08)});
    }
    std::vector<CubicSegment> chain;
    fit_cubic_recursive(wave, 0, chain, {1, 0}, {-1, 0}, 0.1);
    expect_connected(chain, wave.front(), wave.back());
    EXPECT_GT(chain.size(), 1u);
    EXPECT_LE(chain_distance(chain, wave), 0.1);

    std::vector<Point> zigzag;
    for (int i = 0; i < 40; ++i) {
        zigzag.push_back({static_cast<double>(i), (i % 2) ? 3.0 : 0.0});
    }
    std::vector<CubicSegment> zz;
    fit_cubic_recursive(zigzag, 0, zz, {1, 0}, {-1, 0}, 1e-9);
    expect_connected(zz, zigzag.front(), zigzag.back());
}

TEST(Resample, RingAndRunCounts) {
    const std::vector<Point> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The perimeter is 4, so a step of 0.25 gives 16 equal steps round the ring.
    auto fine = resample_ring(square, 0.25);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->points.size(), 16u);
    EXPECT_DOUBLE_EQ(fine->step, 0.25);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(geom::distance(fine->points[i], fine->points[(i + 1) % 16]), 0.25, 1e-12);
    }
    auto coarse = resample_ring(square, 1.0);
    ASSERT_TRUE(coarse);
    EXPECT_EQ(coarse->points.size(), 8u);
    // A step equal to the whole perimeter, a zero step, or a NaN point each give no result.
    EXPECT_FALSE(resample_ring(square, 4.0));
    EXPECT_FALSE(resample_ring(square, 0.0));
    EXPECT_FALSE(resample_ring({{0, 0}, {NaN, 0}, {1, 1}}, 0.1));

    // A run of length 10 with a step of 0.3 gives floor(33.3) = 33 intervals, so 34 points with
    // the step stretched to 10/33. A run of zero length gives no result.
    auto run = resample_run({{0, 0}, {10, 0}}, 0.3);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->points.size(), 34u);
    EXPECT_DOUBLE_EQ(run->step, 10.0 / 33.0);
    EXPECT_EQ(run->points.back(), (Point{10, 0}));
    EXPECT_FALSE(resample_run({{2, 2}, {2, 2}}, 0.3));
}

TEST(Proximity, WithinDistanceAndOutlineMatch) {
    const std::vector<Point> a = {{0, 0}, {5, 5}};
    // An empty first list passes trivially. A distance of zero fails even for identical lists.
    EXPECT_TRUE(all_within_distance({}, a, 1.0));
    EXPECT_FALSE(all_within_distance(a, a, 0.0));
    EXPECT_TRUE(all_within_distance({{0.6, 0.8}}, a, 1.0));  // exactly at the distance
    // The distance to (0,0) is √(0.36 + 0.6561) ≈ 1.008, just over the limit.
    EXPECT_FALSE(all_within_distance({{0.6, 0.81}}, a, 1.0));
    // The distance is √(0.25 + 0.49) ≈ 0.860, within 0.9.
    EXPECT_TRUE(all_within_distance({{-3.5, 7.2}}, {{-3.0, 7.9}}, 0.9));  // across cells

    // Two segments enclosing about 0.2 square pixels never match.
    const std::vector<CubicSegment> sliver = {{{0, 0}, {0.5, 0.19}, {1.5, 0.19}, {2, 0}},
                                              {{2, 0}, {2, 0}, {0, 0}, {0, 0}}};
    EXPECT_NEAR(std::fabs(chain_signed_area(sliver, {0, 0})), 0.2, 0.001);
    // Even with a tolerance of 100 the sliver is rejected, so the match check must be testing more
    // than distance.
    EXPECT_FALSE(outline_matches(sliver, {{0, 0}, {1, 0.15}, {2, 0}}, 100.0));

    const std::vector<Point> box = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto dense = resample_ring(box, 0.25);
    ASSERT_TRUE(dense);
    // The lossless square matches its dense resample at 0.2. The quad with one corner moved to
    // (10, 8) is 2 away along that side, so it fails at 1.0.
    EXPECT_TRUE(outline_matches(polygon_fit(box, 0.0), dense->points, 0.2));
    EXPECT_FALSE(
        outline_matches(polygon_fit({{0, 0}, {10, 0}, {10, 8}, {0, 10}}, 0.0), dense->points, 1.0));
}

// Every point of a has a point of b within d, pair by pair.
bool brute_within(const std::vector<Point>& a, const std::vector<Point>& b, double d) {
    // Compares every pair, quadratic in size, as the reference answer.
    return std::all_of(a.begin(), a.end(), [&](Point p) {
        return std::any_of(b.begin(), b.end(), [&](Point q) { return geom::distance(p, q) <= d; });
    });
}

TEST(Proximity, SameAnswerWhateverOrderTheListsRunIn) {
    // A wobbly ring, finely sampled, and a coarser copy of it in several orders.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<Point> fine;
    for (int i = 0; i < 1000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 1000.0;
        const double r = 40.0 + 6.0 * std::sin(7.0 * a);
        fine.push_back(
            {100.0 + r * std::cos(a) + jitter(rng), 80.0 + r * std::sin(a) + jitter(rng)});
    }
    std::vector<Point> coarse;
    // Taking every fourth point and jittering it again gives 250 coarse points.
    for (size_t i = 0; i < fine.size(); i += 4) {
        coarse.push_back(fine[i] + Point{jitter(rng), jitter(rng)});
    }
    std::vector<Point> rotated = coarse;
    std::rotate(rotated.begin(), rotated.begin() + 75, rotated.end());
    std::vector<Point> reversed(coarse.rbegin(), coarse.rend());
    std::vector<Point> shuffled = coarse;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // The gap list drops coarse points 100 to 109. stray moves one point by (3, 2), about 3.6
    // away, which is beyond every tested distance.
    std::vector<Point> gap(coarse.begin(), coarse.begin() + 100);  // a stretch of the ring missing
    gap.insert(gap.end(), coarse.begin() + 110, coarse.end());
    std::vector<Point> stray = fine;  // one point well off the ring, late
    stray[900] = stray[900] + Point{3.0, 2.0};

    // Far from the origin, where the cells are measured exactly.
    std::vector<Point> far_fine = fine;
    std::vector<Point> far_reversed = reversed;
    for (std::vector<Point>* list : {&far_fine, &far_reversed}) {
        for (Point& p : *list) {
            p = p + Point{3.0e7, -1.0e7};
        }
    }
    const std::vector<Point>* lists[] = {&fine, &coarse, &rotated,  &reversed,    &shuffled,
                                         &gap,  &stray,  &far_fine, &far_reversed};
    // Four distances over all 9 × 9 ordered pairs make 324 comparisons with the brute-force
    // answer.
    for (const double d : {0.4, 1.0, 1.5, 2.5}) {
        for (size_t i = 0; i < std::size(lists); ++i) {
            for (size_t j = 0; j < std::size(lists); ++j) {
                EXPECT_EQ(all_within_distance(*lists[i], *lists[j], d),
                          brute_within(*lists[i], *lists[j], d))
                    << "distance " << d << ", list " << i << " against " << j;
            }
        }
    }
}

TEST(PolygonFit, KeepsOnlyPointsOffTheChords) {
    EXPECT_TRUE(polygon_fit({}, 1.0).empty());
    // Midpoints of the sides lie exactly on chords and go; the corners stay.
    const std::vector<Point> ring = {{0, 0},   {5, 0},  {10, 0}, {10, 5},
                                     {10, 10}, {5, 10}, {0, 10}, {0, 5}};
    const auto chain = polygon_fit(ring, 0.0);
    ASSERT_EQ(chain.size(), 4u);
    const std::vector<Point> corners = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chain[i].p0, corners[i]);
        EXPECT_EQ(chain[i].p3, corners[(i + 1) % 4]);
    }
    // (3, 0.2) lies 0.2 from the chord from (1,0) to (6,0), within the 0.5 tolerance. It is
    // dropped, leaving 3 corners and so 3 segments.
    EXPECT_EQ(polygon_fit({{1, 0}, {3, 0.2}, {6, 0}, {3, 5}}, 0.5).size(), 3u);
}

TEST(Smoothing, RunKeepsEndsAndRingKeepsTinyInput) {
    const std::vector<Point> two = {{0, 0}, {1, 1}};
    // Two points are under the ring's minimum of three and four are under the run's minimum of
    // five, so both come back unchanged.
    EXPECT_EQ(smooth_ring(two, 3.0), two);
    const std::vector<Point> four = {{0, 0}, {1, 3}, {2, -3}, {3, 0}};
    EXPECT_EQ(smooth_run(four, 3.0), four);
    const std::vector<Point> five = {{0, 0}, {1, 3}, {2, -3}, {3, 3}, {4, 0}};
    // A sigma of 0.1 is raised to 0.4, which gives kernel radius 2. The middle y of −3 is then
    // averaged with its neighbours at +3.
    const auto s = smooth_run(five, 0.1);
    EXPECT_EQ(s.front(), five.front());
    EXPECT_EQ(s.back(), five.back());
    EXPECT_LT(std::fabs(s[2].y), 3.0);  // smoothed with at least 0.4 samples
    double sum = 0.0;
    for (double w : gaussian_kernel(2.0)) {
        sum += w;
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
}

TEST(ArcSegments, QuarterSplitting) {
    // A full turn splits into four quarter-turn cubics. For such a cubic the largest radial error
    // is about 2.7e-4 of the radius, about 0.0027 here.
    const auto full = arc_segments({0, 0}, 10.0, 0.0, 2.0 * std::numbers::pi);
    ASSERT_EQ(full.size(), 4u);
    for (const CubicSegment& s : full) {
        // The midpoint of a quarter-circle cubic is close to the circle.
        EXPECT_NEAR(geom::length(geom::cubic_point(s, 0.5)), 10.0, 0.003);
    }
    EXPECT_EQ(arc_segments({0, 0}, 10.0, 1.0, 1.0).size(), 1u);
    // A zero sweep and a sweep of −0.1 each round up to a single segment.
    EXPECT_EQ(arc_segments({0, 0}, 10.0, 0.0, -0.1).size(), 1u);
}

TEST(CircleFit, ResidualIsTheLargestDistanceFromTheCircle) {
    // Noisy arcs of several sizes and places, far from the origin and near
    // it, and a cloud that is no circle at all: the residual is exactly the
    // largest |distance − radius|, to the bit.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    struct Case {
        Point centre;
        double radius;
        double noise;
        double sweep;
    };
    // The cases cover an arc far from the origin, a noise-free arc, a tiny circle near the origin
    // and a cloud with noise 30 on radius 50. The residual must equal the hypot-based maximum
    // exactly, so the fit's shortcut may never change the result.
    const Case cases[] = {{{30, 40}, 20, 0.05, 2.0},
                          {{1e6, -2e6}, 300, 0.4, 6.2},
                          {{0, 0}, 3, 0.0, 1.0},
                          {{5e-3, 7e-3}, 1e-3, 1e-4, 3.0},
                          {{-80, 12}, 50, 30.0, 6.28}};
    for (const Case& c : cases) {
        std::vector<Point> points;
        for (int i = 0; i < 400; ++i) {
            const double a = c.sweep * i / 400.0;
            const double r = c.radius + c.noise * unit(random);
            points.push_back({c.centre.x + r * std::cos(a), c.centre.y + r * std::sin(a)});
        }
        const auto circle = fit_circle(points);
        ASSERT_TRUE(circle.has_value()) << c.radius;
        double largest = 0.0;
        for (const Point p : points) {
            largest = std::max(
                largest, std::fabs(std::hypot(p.x - circle->centre.x, p.y - circle->centre.y) -
                                   circle->radius));
        }
        EXPECT_EQ(circle->residual, largest) << c.radius;
    }
}

TEST(FitRun, LinesArcsAndShortRuns) {
    FitSettings settings;
    settings.snap_arcs = true;
    struct Case {
        const char* name;
        std::vector<Point> run;
        size_t segments;
        uint64_t straight;
        uint64_t arcs;
    };
    std::vector<Point> arc;
    for (int i = 0; i <= 40; ++i) {
        const double a = 0.05 * i;
        arc.push_back({30 + 20 * std::cos(a), 40 + 20 * std::sin(a)});
    }
    std::vector<Point> line;
    for (int i = 0; i <= 20; ++i) {
        line.push_back({i * 0.5, 3.0 + ((i % 2) ? 0.05 : -0.05)});
    }
    // The coincident pair is 1e-10 apart, under 1e-9, so it gives nothing. Three points take the
    // short path, which does not count a straight run. The arc has 41 points turning 2 rad on
    // radius 20, which gives ceil(2 / (π/2)) = 2 cubics.
    const std::vector<Case> cases = {
        {"coincident pair", {{1, 1}, {1, 1 + 1e-10}}, 0, 0, 0},
        {"three points are straight", {{0, 0}, {5, 9}, {10, 0}}, 1, 0, 0},
        {"noisy line", line, 1, 1, 0},
        {"arc", arc, 2, 0, 1},
    };
    for (const Case& c : cases) {
        FitStats stats;
        std::vector<CubicSegment> out;
        // With sigma 2 the arc run is smoothed at min(0.125·41, 2) = 2 samples.
        fit_run(c.run, settings, stats, out, 2.0);
        EXPECT_EQ(out.size(), c.segments) << c.name;
        EXPECT_EQ(stats.straight_runs, c.straight) << c.name;
        EXPECT_EQ(stats.arc_runs, c.arcs) << c.name;
        if (!out.empty()) {
            // Runs always end exactly on their own end points.
            EXPECT_EQ(out.front().p0, c.run.front()) << c.name;
            EXPECT_EQ(out.back().p3, c.run.back()) << c.name;
        }
    }
}

}  // namespace
}  // namespace trace
