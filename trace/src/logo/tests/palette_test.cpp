/*
 * Checks the stages that turn a cell grid into a flat palette. Given colour texts are parsed,
 * capped, and thinned of near-white and near-duplicate entries. Otherwise flat cells are found,
 * sampled and clustered by k-means, and clusters lying on a shading between others are merged.
 * Several tests run a stage on one and on many workers and demand identical results.
 */
#include "trace/src/logo/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include "trace/src/logo/tests/logo_test_util.h"

namespace trace {
namespace {

using testing::opaque_grid;
using testing::set_cell;
using testing::uniform_grid;

TEST(FixedPalette, NearWhiteAndNearDuplicatesAreDropped) {
    // Only four survive. The whites and the greys at 245 and 250 are dropped, and {244, 255, 255}
    // is kept. {21, 10, 10} lies 11 from {10, 10, 10} and goes, while {112, 100, 100} at 12 stays,
    // so on one channel the duplicate cut lies between those two distances.
    const FlatPalette p = fixed_palette_colours({{255, 255, 255},
                                                 {245, 245, 245},
                                                 {250, 250, 250},
                                                 {244, 255, 255},
                                                 {10, 10, 10},
                                                 {21, 10, 10},  // 11 from the one before
                                                 {100, 100, 100},
                                                 {112, 100, 100}});  // 12 apart: joins
    EXPECT_EQ(p, (FlatPalette{{244, 255, 255}, {10, 10, 10}, {100, 100, 100}, {112, 100, 100}}));
}

TEST(FixedPalette, KeepsTenButStillRejectsALaterBadText) {
    TraceParams params;
    for (int i = 0; i < 11; ++i) {
        char text[16];
        // Red runs 0, 20, …, 200 for i = 0..10, so the tenth text kept is #b40000, red 180, and
        // the eleventh, red 200, is past the cap.
        std::snprintf(text, sizeof text, "#%02x0000", i * 20);
        params.palette_texts.push_back(text);
    }
    const CellGrid grid = uniform_grid(4, 4, {0, 0, 255});
    auto good = flat_palette(grid, params);
    ASSERT_TRUE(std::holds_alternative<FlatPalette>(good));
    const FlatPalette& p = std::get<FlatPalette>(good);
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p.back(), (Rgb{180, 0, 0}));

    // The bad text comes after the tenth, yet it still fails the whole palette, and the error
    // carries it with its spaces untouched.
    params.palette_texts.push_back(" #12345g ");
    auto bad = flat_palette(grid, params);
    ASSERT_TRUE(std::holds_alternative<TraceError>(bad));
    const auto* err = std::get_if<trace_error::BadColour>(&std::get<TraceError>(bad));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->text, " #12345g ");
}

TEST(KmeansPalette, MostPopulousFirstAndTinyClustersDropped) {
    // 1,000 samples in all: red 600 and blue 399 come back largest first with their exact counts,
    // and green's single sample is the 0.1% the cut drops.
    std::vector<Colour> samples(600, Colour{200, 20, 20});
    samples.insert(samples.end(), 399, Colour{20, 20, 200});
    samples.push_back(Colour{20, 200, 20});  // exactly 0.1%: dropped
    const auto clusters = kmeans_palette(samples, 3);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(colour_to_bytes(clusters[0].colour), (Rgb{200, 20, 20}));
    EXPECT_EQ(clusters[0].count, 600u);
    EXPECT_EQ(colour_to_bytes(clusters[1].colour), (Rgb{20, 20, 200}));
    EXPECT_EQ(clusters[1].count, 399u);
}

TEST(KmeansPalette, ThinsLargeSampleSetsAndSkipsWhite) {
    // 50,000 samples use every third one: 16,667 counted.
    const auto one = kmeans_palette(std::vector<Colour>(50000, Colour{30, 60, 90}), 4);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].count, 16667u);
    EXPECT_TRUE(kmeans_palette(std::vector<Colour>(100, Colour{250, 250, 250}), 2).empty());
    EXPECT_TRUE(kmeans_palette({}, 2).empty());
}

TEST(KmeansRun, SameSeedSameBitsAndCostIsTheAssignedDistance) {
    std::vector<Colour> samples;
    for (int i = 0; i < 300; ++i) {
        samples.push_back(Colour{double((i * 37) % 256), double((i * 91) % 256), double(i % 7)});
    }
    // Two runs with the same arguments must match bit for bit, and the cost is compared exactly,
    // not within a tolerance, against the squared distances summed in sample order.
    const KmeansRun a = kmeans_run(samples, 4, 2);
    const KmeansRun b = kmeans_run(samples, 4, 2);
    ASSERT_EQ(a.centroids.size(), 4u);
    EXPECT_EQ(a.assignment, b.assignment);
    EXPECT_EQ(a.cost, b.cost);
    double cost = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        cost += colour_distance2(samples[i], a.centroids[a.assignment[i]]);
    }
    EXPECT_EQ(a.cost, cost);
    // A single distinct colour stops choosing after the first centroid.
    EXPECT_EQ(kmeans_run(std::vector<Colour>(10, Colour{1, 2, 3}), 5, 0).centroids.size(), 1u);
}

TEST(MixtureMerge, ShadingEndsMergeButAntialiasedEdgesDoNot) {
    const Colour a{200, 0, 0};
    const Colour b{150, 0, 0};
    // Two flat halves with a one-cell ramp between them: a real edge.
    CellGrid edge = uniform_grid(21, 10, a);
    for (uint32_t y = 0; y < 10; ++y) {
        for (uint32_t x = 11; x < 21; ++x) {
            set_cell(edge, x, y, b);
        }
        // Column 10 holds the exact midpoint of a and b between ten columns of each, so the middle
        // is a single-cell ramp and both colours stay.
        set_cell(edge, 10, y, Colour{175, 0, 0});
    }
    EXPECT_EQ(merge_mixed_colors(edge, {{200, 0, 0}, {150, 0, 0}}).size(), 2u);

    // A smooth shading from one end to the other: one colour, weighted to the middle.
    CellGrid shade = uniform_grid(51, 4, a);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 51; ++x) {
            // Red falls by one per column from 200 at x = 0 to 150 at x = 50, so every cell
            // between the two palette colours is a blend, and they merge to about 175.
            set_cell(shade, x, y, Colour{200.0 - x, 0, 0});
        }
    }
    const FlatPalette merged = merge_mixed_colors(shade, {{200, 0, 0}, {150, 0, 0}});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0][0], 175, 1);
}

TEST(MixtureMerge, LoneMiddleCellWithoutWeightsGivesBlackNotNaN) {
    // One nearly solid cell halfway between the two colours and nothing near either.
    CellGrid grid = opaque_grid(1, 1, {Colour{175, 100, 0}});
    const FlatPalette merged = merge_mixed_colors(grid, {{200, 100, 0}, {150, 100, 0}});
    // The merge weights here sum to nothing, and the result is black rather than a colour divided
    // by zero.
    EXPECT_EQ(merged, (FlatPalette{{0, 0, 0}}));
}

TEST(Flatness, ShareOfSamplesMatchingThePaletteOrWhite) {
    const CellGrid blue = uniform_grid(8, 8, {0, 0, 255});
    EXPECT_EQ(flatness_share(blue, {{255, 0, 0}}), 0.0);
    // Blue 255 against palette blue 240 still counts every sample, so a difference of 15 on one
    // channel matches.
    EXPECT_EQ(flatness_share(blue, {{0, 0, 240}}), 1.0);
    // White is on x 0..4 and green on x 5..9. Of the 8 × 3 interior samples, seam columns 4 and 5
    // are left out. That leaves 9 white, which count as matching, and 9 green, which do not, so 9
    // of 18 gives 0.5.
    CellGrid half = uniform_grid(10, 5, {255, 255, 255});
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 5; x < 10; ++x) {
            set_cell(half, x, y, {0, 200, 0});
        }
    }
    // 8 × 3 interior samples; the two columns beside the seam vary too much.
    EXPECT_DOUBLE_EQ(flatness_share(half, {{255, 0, 0}}), 0.5);
    // Transparent pictures have no samples.
    CellGrid clear = uniform_grid(5, 5, {0, 0, 0});
    for (Cell& c : clear.cells) {
        c = Cell{0, 0, 0, 0};
    }
    EXPECT_EQ(flatness_share(clear, {{0, 0, 0}}), 0.0);
}

TEST(AutomaticPalette, BlackLogoOnWhiteGivesBlackAlone) {
    CellGrid grid = uniform_grid(40, 40, {255, 255, 255});
    for (uint32_t y = 10; y < 30; ++y) {
        for (uint32_t x = 8; x < 30; ++x) {
            set_cell(grid, x, y, {0, 0, 0});
        }
        set_cell(grid, 30, y, {128, 128, 128});  // anti-aliased rim
    }
    TraceParams params;
    // With colors at 0 the palette is chosen from the picture, and both the white paper and the
    // grey rim stay out of it.
    params.colors = 0;
    auto palette = flat_palette(grid, params);
    ASSERT_TRUE(std::holds_alternative<FlatPalette>(palette));
    EXPECT_EQ(std::get<FlatPalette>(palette), (FlatPalette{{0, 0, 0}}));
    EXPECT_GT(flatness_share(grid, std::get<FlatPalette>(palette)), 0.93);
}

TEST(AutomaticPalette, AlmostWhitePictureHasNoColours) {
    TraceParams params;
    auto palette = flat_palette(uniform_grid(12, 12, {252, 252, 252}), params);
    ASSERT_TRUE(std::holds_alternative<FlatPalette>(palette));
    EXPECT_TRUE(std::get<FlatPalette>(palette).empty());
}

// A checkerboard of two blues d apart in green: its 3 × 3 blocks have a
// variance of 20/81 d², strict below 20, loose below 60; the edge cells
// centre no block.
TEST(FlatCells, StrictLooseAndNotFlat) {
    // From 20/81 d²: d = 8 gives 15.8, strict; d = 12 gives 35.6, loose; d = 20 gives 98.8, not
    // flat.
    const std::pair<double, uint8_t> cases[] = {
        {0.0, FLAT_STRICT}, {8.0, FLAT_STRICT}, {12.0, FLAT_LOOSE}, {20.0, NOT_FLAT}};
    for (const auto& [d, expected] : cases) {
        std::vector<Colour> colours;
        for (uint32_t i = 0; i < 36; ++i) {
            colours.push_back(Colour{0, (i % 6 + i / 6) % 2 == 0 ? 0.0 : d, 200});
        }
        const std::vector<uint8_t> flat = flat_cells(opaque_grid(6, 6, colours));
        for (uint32_t i = 0; i < 36; ++i) {
            const bool edge = i % 6 == 0 || i % 6 == 5 || i / 6 == 0 || i / 6 == 5;
            EXPECT_EQ(flat[i], edge ? NOT_FLAT : expected) << d << " cell " << i;
        }
    }
}

// The thinned samples are every step-th of all of them in scan order, and
// neither the flat cells, the samples nor the clusters depend on how many
// workers read the rows.
TEST(FlatSamples, PoolAndClustersTheSameOnAnyNumberOfWorkers) {
    std::vector<Colour> colours;
    const uint32_t w = 60, h = 300;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t block = (y / 7) * 5 + x / 11;
            colours.push_back(Colour{double(block * 37 % 256), double(block * 91 % 256),
                                     double(block * 53 % 256)});
        }
    }
    const CellGrid grid = opaque_grid(w, h, colours);
    const std::vector<uint8_t> flat = flat_cells(grid, 1);
    for (size_t threads : {3, 8}) {
        EXPECT_EQ(flat_cells(grid, threads), flat) << threads;
    }
    // A SIZE_MAX limit keeps every sample, giving the reference order that thinner pools must pick
    // from.
    const FlatSamplePool all = flat_sample_pool(grid, flat, SIZE_MAX, 1);
    ASSERT_EQ(all.pool.size(), all.total);
    ASSERT_GT(all.total, 5000u);
    for (size_t limit : {size_t{1000}, size_t{4321}, all.total}) {
        // When the total exceeds the limit, the step is total / limit + 1, so the pool stays
        // within the limit. For example, a total of 18,000 at a limit of 1,000 gives step 19 and
        // 948 samples.
        const size_t step = all.total > limit ? all.total / limit + 1 : 1;
        std::vector<Colour> expected;
        for (size_t i = 0; i < all.total; i += step) {
            expected.push_back(all.pool[i]);
        }
        for (size_t threads : {1, 3, 8}) {
            const FlatSamplePool some = flat_sample_pool(grid, flat, limit, threads);
            EXPECT_EQ(some.total, all.total) << limit << " on " << threads;
            ASSERT_EQ(some.pool.size(), expected.size()) << limit << " on " << threads;
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(colour_distance2(some.pool[i], expected[i]), 0.0) << i;
            }
        }
    }
    const std::vector<ColourCluster> one = kmeans_palette(all.pool, 8, 1);
    ASSERT_GE(one.size(), 4u);
    for (size_t threads : {2, 8}) {
        const std::vector<ColourCluster> many = kmeans_palette(all.pool, 8, threads);
        ASSERT_EQ(many.size(), one.size());
        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(colour_distance2(many[i].colour, one[i].colour), 0.0) << i;
            EXPECT_EQ(many[i].count, one[i].count) << i;
        }
    }
}

}  // namespace
}  // namespace trace
