#include "trace/src/contour/components.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace trace {
namespace {

// Rows of '#' (inside) and '.' (outside).
std::vector<uint8_t> mask_of(const std::vector<std::string>& rows) {
    std::vector<uint8_t> m;
    for (const std::string& r : rows) {
        for (char c : r) {
            m.push_back(c == '#' ? 1 : 0);
        }
    }
    return m;
}

using Points = std::vector<ContourPoint>;

TEST(Components, SinglePixelAtOrigin) {
    auto out = trace_contours(mask_of({"#.", ".."}), 2, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].outer.points, (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(out[0].outer.doubled_area, 2);
    EXPECT_TRUE(out[0].holes.empty());
    EXPECT_EQ(out[0].pixel_count, 1u);
}

TEST(Components, RingHasOuterContourAndHole) {
    auto out = trace_contours(mask_of({"###", "#.#", "###"}), 3, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].outer.points, (Points{{0, 0}, {3, 0}, {3, 3}, {0, 3}}));
    EXPECT_EQ(out[0].outer.doubled_area, 18);
    ASSERT_EQ(out[0].holes.size(), 1u);
    EXPECT_EQ(out[0].holes[0].points, (Points{{1, 2}, {2, 2}, {2, 1}, {1, 1}}));
    EXPECT_EQ(out[0].holes[0].doubled_area, -2);
    EXPECT_EQ(out[0].pixel_count, 8u);
}

TEST(Components, DiagonalNeighboursAreSeparateComponents) {
    auto labels = label_components(mask_of({"#.", ".#"}), 2, 2);
    EXPECT_EQ(labels.component_of, (std::vector<uint32_t>{0, NO_COMPONENT, NO_COMPONENT, 1}));
    auto out = trace_contours(mask_of({"#.", ".#"}), 2, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].outer.points, (Points{{1, 1}, {2, 1}, {2, 2}, {1, 2}}));
    EXPECT_EQ(out[1].outer.doubled_area, 2);
}

TEST(Components, EmptyOrMismatchedMaskGivesNothing) {
    EXPECT_TRUE(trace_contours(mask_of({"...", "..."}), 3, 2).empty());
    EXPECT_TRUE(trace_contours(mask_of({"###"}), 2, 2).empty());
    EXPECT_TRUE(label_components(mask_of({"###"}), 2, 2).pixel_counts.empty());
    EXPECT_TRUE(trace_contours({}, 0, 0).empty());
}

// A component touching itself at a corner around its hole: the walk must end
// back at its start heading right, with every pixel of the component enclosed.
TEST(Components, SelfTouchingComponentIsTracedOnce) {
    const std::vector<std::string> rows = {
        "####.", "#..#.", "#.#..", "##.##", "...##",
    };
    auto out = trace_contours(mask_of(rows), 5, 5);
    auto labels = label_components(mask_of(rows), 5, 5);
    ASSERT_EQ(out.size(), labels.pixel_counts.size());
    int64_t enclosed = 0;
    for (const ComponentOutline& c : out) {
        EXPECT_GT(c.outer.doubled_area, 0);
        int64_t holes = 0;
        for (const Contour& h : c.holes) {
            EXPECT_LE(h.doubled_area, 0);
            holes += h.doubled_area;
        }
        // Outer minus holes is exactly the component's pixel count.
        EXPECT_EQ((c.outer.doubled_area + holes) / 2, static_cast<int64_t>(c.pixel_count));
        enclosed += static_cast<int64_t>(c.pixel_count);
    }
    EXPECT_EQ(enclosed, 14);
}

TEST(Components, HoleOpenAtADiagonalBelongsToTheOuterContour) {
    // The centre touches the outside at a corner only: one outer walk through
    // the shared vertex twice, no hole.
    auto out = trace_contours(mask_of({"###", "#.#", "##."}), 3, 3);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].holes.empty());
    EXPECT_EQ(out[0].outer.doubled_area, 14);
    EXPECT_EQ(out[0].pixel_count, 7u);
}

TEST(Components, NumberedInRowMajorOrderOfFirstPixel) {
    // The right column's component starts on row 0, the left blob on row 1.
    auto labels = label_components(mask_of({"..#", "#.#", "#.."}), 3, 3);
    EXPECT_EQ(labels.component_of[2], 0u);
    EXPECT_EQ(labels.component_of[3], 1u);
    EXPECT_EQ(labels.pixel_counts, (std::vector<uint64_t>{2, 2}));
    auto out = trace_contours(mask_of({"..#", "#.#", "#.."}), 3, 3);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].outer.points.front(), (ContourPoint{2, 0}));
    EXPECT_EQ(out[1].outer.points.front(), (ContourPoint{0, 1}));
}

// Components flooded from each first pixel in scan order, depth first: the
// numbering the labelling must keep whatever its method.
ComponentLabels flooded(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height) {
    ComponentLabels out;
    out.component_of.assign(mask.size(), NO_COMPONENT);
    std::vector<size_t> stack;
    for (size_t start = 0; start < mask.size(); ++start) {
        if (mask[start] == 0 || out.component_of[start] != NO_COMPONENT) {
            continue;
        }
        const auto number = static_cast<uint32_t>(out.pixel_counts.size());
        out.component_of[start] = number;
        stack.push_back(start);
        uint64_t count = 0;
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            ++count;
            const size_t x = i % width, y = i / width;
            auto visit = [&](size_t j) {
                if (mask[j] != 0 && out.component_of[j] == NO_COMPONENT) {
                    out.component_of[j] = number;
                    stack.push_back(j);
                }
            };
            if (x > 0)
                visit(i - 1);
            if (x + 1 < width)
                visit(i + 1);
            if (y > 0)
                visit(i - width);
            if (y + 1 < height)
                visit(i + width);
        }
        out.pixel_counts.push_back(count);
    }
    return out;
}

// The run numbers spread over the pixels.
std::vector<uint32_t> pixel_numbers(const RunComponents& runs, uint32_t width, uint32_t height) {
    std::vector<uint32_t> out(size_t{width} * height, NO_COMPONENT);
    for (uint32_t y = 0; y + 1 < runs.row_begin.size(); ++y) {
        for (size_t k = runs.row_begin[y]; k < runs.row_begin[y + 1]; ++k) {
            const MaskRun& r = runs.runs[k];
            std::fill(out.begin() + size_t{y} * width + r.x0,
                      out.begin() + size_t{y} * width + r.x1, r.component);
        }
    }
    return out;
}

void expect_same_outlines(const std::vector<ComponentOutline>& got,
                          const std::vector<ComponentOutline>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t c = 0; c < got.size(); ++c) {
        EXPECT_EQ(got[c].outer, want[c].outer) << c;
        EXPECT_EQ(got[c].holes, want[c].holes) << c;
        EXPECT_EQ(got[c].pixel_count, want[c].pixel_count) << c;
    }
}

// Random masks of every density (specks, mazes, blobs joined late through
// U shapes and spirals) and a few drawn ones number like the flooding.
TEST(Components, NumberingMatchesFloodingFromFirstPixels) {
    std::vector<std::tuple<std::vector<uint8_t>, uint32_t, uint32_t>> masks = {
        {mask_of({"#.#.#", "#.#.#", "#####"}), 5, 3},  // a comb joined at the bottom
        {mask_of({"#####", "....#", "###.#", "#...#", "#####"}), 5, 5},  // a spiral
        {mask_of({".#.#.", "#.#.#", ".#.#."}), 5, 3},                    // only diagonal contacts
        {mask_of({"#"}), 1, 1},
        {mask_of({"...", "...", "..."}), 3, 3},
    };
    std::mt19937 rng(11);
    for (int density : {10, 45, 55, 60, 90}) {
        for (uint32_t w : {1u, 7u, 64u}) {
            const uint32_t h = 4000 / w + 1;
            std::vector<uint8_t> m(size_t{w} * h);
            for (uint8_t& v : m) {
                v = int(rng() % 100) < density ? 1 : 0;
            }
            masks.emplace_back(m, w, h);
        }
    }
    for (const auto& [mask, w, h] : masks) {
        const ComponentLabels got = label_components(mask, w, h);
        const ComponentLabels want = flooded(mask, w, h);
        EXPECT_EQ(got.component_of, want.component_of) << w << "x" << h;
        EXPECT_EQ(got.pixel_counts, want.pixel_counts) << w << "x" << h;
        EXPECT_EQ(trace_contours(mask, w, h, got).size(), trace_contours(mask, w, h).size());

        // The runs carry the same numbers, and the outlines traced from them
        // are the ones traced from the numbered pixels.
        const RunComponents runs = label_runs(mask, w, h);
        EXPECT_EQ(pixel_numbers(runs, w, h), want.component_of) << w << "x" << h;
        EXPECT_EQ(runs.pixel_counts, want.pixel_counts) << w << "x" << h;
        expect_same_outlines(trace_contours(mask, w, h, runs), trace_contours(mask, w, h, got));
    }
}

// Every outer contour and hole is found, wherever its top edge starts: each
// component's outlines enclose exactly its pixels. Masks with any non-zero
// value inside, of widths that put top edges at every place in a word.
TEST(Components, OutlinesEncloseEveryPixelOfTheirComponent) {
    std::mt19937 rng(23);
    const uint8_t INSIDE[] = {1, 0x80, 0xFF, 0x7F};
    for (int density : {5, 50, 70, 97}) {
        for (uint32_t w : {1u, 3u, 8u, 13u, 64u}) {
            const uint32_t h = 3000 / w + 2;
            std::vector<uint8_t> m(size_t{w} * h);
            for (uint8_t& v : m) {
                v = int(rng() % 100) < density ? INSIDE[rng() % 4] : 0;
            }
            const ComponentLabels labels = label_components(m, w, h);
            const std::vector<ComponentOutline> outlines = trace_contours(m, w, h);
            ASSERT_EQ(outlines.size(), labels.pixel_counts.size()) << density << " " << w;
            for (const ComponentOutline& o : outlines) {
                int64_t doubled = o.outer.doubled_area;
                for (const Contour& hole : o.holes) {
                    doubled += hole.doubled_area;
                }
                EXPECT_EQ(doubled, int64_t(2 * o.pixel_count)) << density << " " << w;
            }
        }
    }
}

TEST(Components, RunsOfAMaskOfTheWrongLengthAreNone) {
    const RunComponents runs = label_runs(mask_of({"##", "#."}), 3, 2);
    EXPECT_TRUE(runs.runs.empty());
    EXPECT_TRUE(runs.pixel_counts.empty());
    EXPECT_TRUE(trace_contours(mask_of({"##", "#."}), 2, 2, runs).empty());
}

}  // namespace
}  // namespace trace
