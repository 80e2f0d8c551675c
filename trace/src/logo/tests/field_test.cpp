/*
 * Tests for the field and outline stage. They cover interpolation of a coverage plane onto a
 * supersampled field, padding applied on the way in, constant and degenerate inputs, extraction of
 * region outlines from a margin field, and the winner and margin records that decide which plane
 * owns each sample. Several tests compare hashes of exact bit patterns with recorded values, so
 * any change in rounding or in ring order shows up.
 */
#include "trace/src/logo/field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

namespace trace {
namespace {

// Twice the signed shoelace area; the tests read a negative value as an outer (anticlockwise) ring
// and a positive one as a hole.
double signed_double_area(const Outline& ring) {
    double a2 = 0.0;
    for (size_t k = 0; k < ring.size(); ++k) {
        const FieldPoint& p = ring[k];
        const FieldPoint& q = ring[(k + 1) % ring.size()];
        a2 += p.x * q.y - q.x * p.y;
    }
    return a2;
}

TEST(CoverageField, InterpolatesThePlaneAtCellCentres) {
    // Lines longer than 16 samples take the truncated start of the prefilter.
    const std::pair<uint32_t, uint32_t> sizes[] = {{9, 23}, {23, 9}, {2, 3}};
    // Odd sizes on both axes, including lines longer than 16 samples and a tiny 2 × 3 plane.
    for (const auto& [pw, ph] : sizes) {
        Plane plane(pw * ph);
        for (size_t i = 0; i < plane.size(); ++i) {
            // Values in 0..1 in steps of 0.01, scattered by the multiplier so that neighbours
            // differ.
            plane[i] = float(((i * 7919) % 101) / 100.0);
        }
        const Field f = coverage_field(plane, pw, ph, 3);
        ASSERT_EQ(f.width, 3 * pw);
        ASSERT_EQ(f.height, 3 * ph);
        for (uint32_t y = 0; y < ph; ++y) {
            for (uint32_t x = 0; x < pw; ++x) {
                // Output sample 3k + 1 sits exactly on cell k's centre.
                EXPECT_NEAR(f.values[(3 * y + 1) * f.width + 3 * x + 1], plane[y * pw + x], 2e-5)
                    << pw << "x" << ph << " at " << x << "," << y;
            }
        }
        // Calls the into-variant twice on the same buffers; the second result must match the fresh
        // field bit for bit, at 4 bytes per value.
        Field again;
        FieldScratch scratch;
        coverage_field_into(plane, pw, ph, 3, again, scratch);
        coverage_field_into(plane, pw, ph, 3, again, scratch);  // reused buffers
        ASSERT_EQ(again.values.size(), f.values.size());
        EXPECT_EQ(std::memcmp(f.values.data(), again.values.data(), f.values.size() * 4), 0);
    }
}

// Soft and hard steps whose filtered values overshoot 0..1.
Plane stepped_plane(uint32_t w, uint32_t h) {
    Plane p;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Values from 0 to 1 in tenths, jumping by several tenths between neighbours.
            p.push_back(float(((x * 7 + y * 13) % 11) / 10.0));
        }
    }
    return p;
}

// Folds each value's bit pattern into a running 64-bit hash in order, so equal sequences give
// equal hashes.
uint64_t bits_hash(const std::vector<float>& values) {
    uint64_t h = 1469598103934665603ull;
    for (float v : values) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// The exact bits of fields recorded before the buffers were cut down: the
// interpolation keeps every value. Padding on the way in gives the same bits
// as interpolating the padded copy.
TEST(CoverageField, SameBitsAsRecordedAndWithoutThePaddedCopy) {
    struct Case {
        uint32_t w, h, factor;
        uint64_t hash;
    };
    const Case cases[] = {
        {9, 7, 2, 0x928a6a9511d596faull}, {40, 23, 2, 0xfcf9385d43df3c5full},
        {9, 7, 3, 0x1fe467e1c593fd96ull}, {40, 23, 3, 0xea4a587613aff815ull},
        {9, 7, 8, 0x33c89e9dc066f60aull}, {40, 23, 8, 0x683dc296798c7647ull},
    };
    for (const Case& c : cases) {
        const Plane plane = stepped_plane(c.w, c.h);
        const uint32_t pw = c.w + 2 * FIELD_PADDING, ph = c.h + 2 * FIELD_PADDING;
        const Field padded = coverage_field(padded_plane(plane, c.w, c.h, 0.0f), pw, ph, c.factor);
        // The recorded hashes cover only the 0 border; both borders are then checked against
        // interpolating an explicitly padded plane.
        EXPECT_EQ(bits_hash(padded.values), c.hash) << c.w << "x" << c.h << " by " << c.factor;
        for (float border : {0.0f, 1.0f}) {
            const Field expected =
                coverage_field(padded_plane(plane, c.w, c.h, border), pw, ph, c.factor);
            Field field;
            FieldScratch scratch;
            padded_field_into(plane, c.w, c.h, border, c.factor, field, scratch);
            EXPECT_EQ(field.width, expected.width);
            EXPECT_EQ(field.height, expected.height);
            EXPECT_EQ(bits_hash(field.values), bits_hash(expected.values)) << border;
        }
    }
}

TEST(CoverageField, ConstantsStayAndDegenerateInputsGiveNothing) {
    // 5 × 4 cells at factor 8 give 40 × 32 samples, all equal to the constant.
    const Field f = coverage_field(Plane(5 * 4, 0.7f), 5, 4, 8);
    ASSERT_EQ(f.values.size(), 40u * 32u);
    for (float v : f.values) {
        EXPECT_NEAR(v, 0.7f, 1e-6);
    }
    // A zero width, or a plane whose length is not width × height (5 values for 3 × 2), gives an
    // empty field.
    EXPECT_TRUE(coverage_field(Plane(4, 1.0f), 0, 4, 2).values.empty());
    EXPECT_TRUE(coverage_field(Plane(5, 1.0f), 3, 2, 2).values.empty());
    // One sample across: every tap mirrors onto it.
    const Field line = coverage_field(Plane{0.25f, 0.25f}, 1, 2, 2);
    ASSERT_EQ(line.values.size(), 8u);
    for (float v : line.values) {
        EXPECT_NEAR(v, 0.25f, 1e-6);
    }
}

// Blocks on the left whose edges fall anywhere within runs of eight
// squares, noise with saddles on the right, outside all round.
std::vector<float> blocks_and_noise(uint32_t w, uint32_t h) {
    std::vector<float> m;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
            // Noise values run from −1 to 1 in fifths and include 0, which counts as outside.
            const float noise = float(int((x * 7 + y * 13) % 11) - 5) / 5.0f;
            // Blocks alternate between +0.5 and −0.5 every 10 columns and 7 rows.
            const float block = (x / 10 + y / 7) % 2 == 0 ? 0.5f : -0.5f;
            m.push_back(border ? -1.0f : x < w / 2 ? block : noise);
        }
    }
    return m;
}

// The outlines recorded before squares wholly inside or outside were passed
// over eight at a time: the same rings, point for point.
TEST(RegionOutlines, SameRingsAsRecorded) {
    struct Case {
        uint32_t w, h;
        size_t rings;
        uint64_t hash;
    };
    // Each case gives a ring count and a hash of every point's coordinate bits, in ring order.
    const Case cases[] = {{61, 47, 25, 0x81ac0859f7f96dd9ull},
                          {200, 9, 46, 0x7b4d138b54c198e1ull},
                          {8, 30, 4, 0x2bfc296062c452f5ull}};
    for (const Case& c : cases) {
        const std::vector<Outline> outlines = region_outlines(blocks_and_noise(c.w, c.h), c.w, c.h);
        uint64_t hash = 1469598103934665603ull;
        for (const Outline& ring : outlines) {
            for (const FieldPoint& p : ring) {
                uint64_t bits[2];
                std::memcpy(&bits[0], &p.x, 8);
                std::memcpy(&bits[1], &p.y, 8);
                hash = (hash ^ bits[0]) * 1099511628211ull;
                hash = (hash ^ bits[1]) * 1099511628211ull;
            }
        }
        EXPECT_EQ(outlines.size(), c.rings) << c.w << "x" << c.h;
        EXPECT_EQ(hash, c.hash) << c.w << "x" << c.h;
    }
}

TEST(RegionOutlines, OneInsideSampleGivesAnAnticlockwiseDiamond) {
    std::vector<float> margin(9, -1.0f);
    // A single positive sample surrounded by −1: edges cross half way between samples, giving a
    // diamond of area 0.5 (a doubled area of −1.0).
    margin[4] = 1.0f;
    const auto outlines = region_outlines(margin, 3, 3);
    ASSERT_EQ(outlines.size(), 1u);
    const Outline& ring = outlines[0];
    ASSERT_EQ(ring.size(), 4u);
    const FieldPoint expected[] = {{1, 0.5}, {0.5, 1}, {1, 1.5}, {1.5, 1}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(ring[k].x, expected[k].x);
        EXPECT_DOUBLE_EQ(ring[k].y, expected[k].y);
    }
    EXPECT_DOUBLE_EQ(signed_double_area(ring), -1.0);

    margin[4] = 0.0f;  // a margin of exactly 0 is outside
    EXPECT_TRUE(region_outlines(margin, 3, 3).empty());
    // A field that is inside everywhere, with no outside sample, gives no ring.
    EXPECT_TRUE(region_outlines(std::vector<float>(5, 1.0f), 1, 5).empty());
}

// Planes of a one-colour palette on a w × h grid: colour where `inside`, white elsewhere.
template <class F>
std::vector<Outline> colour_outlines(uint32_t w, uint32_t h, uint32_t factor, F inside) {
    // Three planes: 0 is the colour, 1 is white, and 2 is left at zero inside the grid.
    std::vector<Plane> planes(3, Plane(size_t{w} * h, 0.0f));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            planes[inside(x, y) ? 0 : 1][y * w + x] = 1.0f;
        }
    }
    const std::vector<Plane> padded = padded_planes(planes, w, h, 2);
    // Three cells of padding on each side.
    const uint32_t pw = w + 6, ph = h + 6;
    // Winners are built over all three padded fields before plane 0's margin is taken.
    Winners winners = empty_winners(size_t{pw} * ph * factor * factor);
    for (uint8_t p = 0; p < 3; ++p) {
        add_to_winners(winners, coverage_field(padded[p], pw, ph, factor), p);
    }
    const Field field = coverage_field(padded[0], pw, ph, factor);
    return region_outlines(plane_margin(field, winners, 0), field.width, field.height);
}

TEST(RegionOutlines, CellsRingsAndEdges) {
    const uint32_t F = 4;
    auto single = colour_outlines(5, 5, F, [](uint32_t x, uint32_t y) { return x == 2 && y == 2; });
    ASSERT_EQ(single.size(), 1u);
    // One cell spans F² samples, so its area should lie between 0.5 and 1.5 cells.
    const double a = signed_double_area(single[0]) / 2.0;
    EXPECT_LT(a, -0.5 * F * F);
    EXPECT_GT(a, -1.5 * F * F);

    auto ring = colour_outlines(9, 9, F, [](uint32_t x, uint32_t y) {
        // A 5 × 5 block with its centre cell left white.
        return x >= 2 && x <= 6 && y >= 2 && y <= 6 && !(x >= 4 && x <= 4 && y >= 4 && y <= 4);
    });
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_LT(signed_double_area(ring[0]), 0.0);  // outer found first
    EXPECT_GT(signed_double_area(ring[1]), 0.0);

    // Colour everywhere, up to the picture's edge: still one closed outline.
    auto full = colour_outlines(4, 3, F, [](uint32_t, uint32_t) { return true; });
    ASSERT_EQ(full.size(), 1u);
    // 4 × 3 cells, so about 12 cells² within 10%.
    EXPECT_NEAR(signed_double_area(full[0]) / 2.0, -4.0 * 3.0 * F * F, 0.1 * 12 * F * F);
}

TEST(Winners, EarlierPlaneKeepsTiesAndBothMarginsAreZero) {
    Winners w = empty_winners(2);
    // Sample 0 ties at 0.5 and stays with plane 0; sample 1 goes to plane 1 with 0.6.
    add_to_winners(w, Field{2, 1, {0.5f, 0.2f}}, 0);
    add_to_winners(w, Field{2, 1, {0.5f, 0.6f}}, 1);
    EXPECT_EQ(w.label, (std::vector<uint8_t>{0, 1}));
    // second holds the runner-up value at each sample.
    EXPECT_EQ(w.second, (std::vector<float>{0.5f, 0.2f}));
    // A margin is the plane's value minus the best other value: 0 at the tie, and 0.2 − 0.6 for
    // the losing plane at sample 1.
    EXPECT_EQ(plane_margin(Field{2, 1, {0.5f, 0.2f}}, w, 0),
              (std::vector<float>{0.0f, 0.2f - 0.6f}));
    EXPECT_EQ(plane_margin(Field{2, 1, {0.5f, 0.6f}}, w, 1),
              (std::vector<float>{0.0f, 0.6f - 0.2f}));
}

// All margins at once, in any split of the samples, equal the margins from
// the stored winner record, ties included.
TEST(Winners, MarginsInPlaceMatchTheWinnerRecord) {
    std::mt19937 rng(3);
    // Nine levels from a fixed seed make exact ties frequent.
    std::uniform_int_distribution<int> level(0, 8);  // few levels: many ties
    const size_t planes = 5, traced = 4, samples = 1000;
    std::vector<Field> fields(planes, Field{40, 25, {}});
    for (Field& f : fields) {
        for (size_t i = 0; i < samples; ++i) {
            f.values.push_back(float(level(rng)) / 8.0f);
        }
    }
    Winners winners = empty_winners(samples);
    for (size_t p = 0; p < planes; ++p) {
        add_to_winners(winners, fields[p], uint8_t(p));
    }
    std::vector<Field> at_once = fields;
    // Uneven ranges, including single-sample ones at both ends, that together cover all 1000
    // samples exactly once.
    const std::pair<size_t, size_t> ranges[] = {
        {0, 1}, {1, 300}, {300, 301}, {301, 999}, {999, 1000}};
    for (const auto& [begin, end] : ranges) {
        margins_in_place(at_once, traced, begin, end);
    }
    for (size_t p = 0; p < traced; ++p) {
        EXPECT_EQ(at_once[p].values, plane_margin(fields[p], winners, uint8_t(p))) << p;
    }
    // Plane 4 lies beyond traced, so its values must be untouched.
    EXPECT_EQ(at_once[traced].values, fields[traced].values);  // untraced planes stay
}

}  // namespace
}  // namespace trace
