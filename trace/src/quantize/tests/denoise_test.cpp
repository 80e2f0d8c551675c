#include "trace/src/quantize/denoise.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "trace/src/quantize/tests/denoise_reference.h"

namespace trace {
namespace {

// Builds a map from rows of digits; '.' is no label.
LabelMap map_of(const std::vector<std::string>& rows) {
    LabelMap m;
    for (const auto& r : rows) {
        for (char c : r) {
            m.push_back(c == '.' ? NO_LABEL : uint16_t(c - '0'));
        }
    }
    return m;
}

TEST(DenoiseLabels, UnusableArgumentsLeaveTheMapUnchanged) {
    const LabelMap original = map_of({"111", "131", "111"});
    struct Case {
        size_t w, h;
        uint32_t min_size;
        size_t length;
    };
    const Case cases[] = {
        {3, 3, 0, 9}, {3, 3, 1, 9}, {0, 3, 5, 9},        {3, 0, 5, 9},
        {3, 3, 5, 8}, {4, 3, 5, 9}, {SIZE_MAX, 2, 5, 9},  // width × height overflows
    };
    for (const Case& c : cases) {
        LabelMap m = original;
        m.resize(c.length);
        LabelMap before = m;
        denoise_labels(m, c.w, c.h, c.min_size, {});
        EXPECT_EQ(m, before) << c.w << "x" << c.h << " min " << c.min_size;
    }
    LabelMap empty;
    denoise_labels(empty, 0, 0, 5, {});
    EXPECT_TRUE(empty.empty());
}

TEST(DenoiseLabels, MergeRules) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        uint32_t min_size;
        std::vector<bool> protect;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"single pixel", {"111", "131", "111"}, 2, {}, {"111", "111", "111"}},
        {"equal border counts go to the smaller label",
         {"1.2", "132", "132", "1.2"},
         3,
         {},
         {"1.2", "112", "112", "1.2"}},
        // 3 goes first (equal size, found first) and joins the 1s; processed
        // the other way round, 4 would join the 2s.
        {"equal sizes go in the order regions were found", {"113422"}, 3, {}, {"111111"}},
        {"the longer border beats the smaller label",
         {"1222", "1322", "1222"},
         2,
         {},
         {"1222", "1222", "1222"}},
        {"touching only unlabelled pixels and the border",
         {"3..", "...", "..."},
         5,
         {},
         {"3..", "...", "..."}},
        {"protected speck of 5 kept",
         {"1111111", "1333331", "1111111"},
         10,
         {false, false, false, true},
         {"1111111", "1333331", "1111111"}},
        {"protected speck of 3 still merged",
         {"11111", "13331", "11111"},
         10,
         {false, false, false, true},
         {"11111", "11111", "11111"}},
        {"unlabelled pixels never change, labels never appear",
         {"2.2", "252", "2.2"},
         2,
         {},
         {"2.2", "222", "2.2"}},
    };
    for (const Case& c : cases) {
        LabelMap m = map_of(c.before);
        denoise_labels(m, c.before[0].size(), c.before.size(), c.min_size, c.protect);
        EXPECT_EQ(m, map_of(c.after)) << c.what;
    }
}

TEST(DenoiseLabels, MergedRegionsCountWhole) {
    // The 4 joins the left and the right 1-region into one of 7 pixels. Were
    // the right one left apart (3 pixels), it would later follow its longer
    // border with the 2-row and turn into 2.
    LabelMap m = map_of({"1114111", "2222222"});
    denoise_labels(m, 7, 2, 5, {});
    EXPECT_EQ(m, map_of({"1111111", "2222222"}));

    // Two specks that only touch each other and a large region: the combined
    // speck (4 pixels) is still below the minimum and is merged again.
    LabelMap n = map_of({".2233444444"});
    denoise_labels(n, 11, 1, 5, {});
    EXPECT_EQ(n, map_of({".4444444444"}));
}

// Sizes of the 4-connected regions of equal label, and whether each touches
// a labelled pixel of another label.
struct RegionInfo {
    size_t size = 0;
    bool has_other_neighbour = false;
};

std::vector<RegionInfo> regions_of(const LabelMap& m, size_t w, size_t h) {
    std::vector<int> id(m.size(), -1);
    std::vector<RegionInfo> out;
    for (size_t s = 0; s < m.size(); ++s) {
        if (m[s] == NO_LABEL || id[s] >= 0) {
            continue;
        }
        RegionInfo info;
        std::vector<size_t> stack{s};
        id[s] = int(out.size());
        while (!stack.empty()) {
            size_t p = stack.back();
            stack.pop_back();
            ++info.size;
            size_t x = p % w, y = p / w;
            size_t nb[4];
            int n = 0;
            if (x > 0)
                nb[n++] = p - 1;
            if (x + 1 < w)
                nb[n++] = p + 1;
            if (y > 0)
                nb[n++] = p - w;
            if (y + 1 < h)
                nb[n++] = p + w;
            for (int k = 0; k < n; ++k) {
                if (m[nb[k]] == m[s]) {
                    if (id[nb[k]] < 0) {
                        id[nb[k]] = id[s];
                        stack.push_back(nb[k]);
                    }
                } else if (m[nb[k]] != NO_LABEL) {
                    info.has_other_neighbour = true;
                }
            }
        }
        out.push_back(info);
    }
    return out;
}

TEST(DenoiseLabels, NoSpeckWithANeighbourSurvives) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        size_t w = 5 + rng() % 40, h = 5 + rng() % 30;
        LabelMap m(w * h);
        for (auto& l : m) {
            uint32_t r = rng() % 10;
            l = r == 0 ? NO_LABEL : uint16_t(r % 4);
        }
        uint32_t min_size = 2 + rng() % 12;
        LabelMap before = m;
        denoise_labels(m, w, h, min_size, {});
        std::set<uint16_t> had(before.begin(), before.end());
        for (size_t i = 0; i < m.size(); ++i) {
            ASSERT_EQ(m[i] == NO_LABEL, before[i] == NO_LABEL);
            ASSERT_TRUE(had.count(m[i]));
        }
        for (const RegionInfo& r : regions_of(m, w, h)) {
            EXPECT_TRUE(r.size >= min_size || !r.has_other_neighbour)
                << "round " << round << ": region of " << r.size << " below " << min_size;
        }
    }
}

TEST(DenoiseLabels, SameLabelsAsTheReference) {
    // Blocky maps with noise, so regions of every size meet: large ones that
    // specks join, specks that only touch each other, protected colours. The
    // last rounds are tall enough for the rows to be cut into bands found on
    // several workers, with regions that cross many bands.
    std::mt19937 rng(29);
    for (int round = 0; round < 66; ++round) {
        const bool tall = round >= 60;
        const size_t w = tall ? 60 + rng() % 200 : 1 + rng() % 70;
        const size_t h = tall ? 300 + rng() % 500 : 1 + rng() % 50;
        const size_t block = 1 + rng() % 6;
        LabelMap m(w * h);
        for (size_t i = 0; i < m.size(); ++i) {
            const size_t x = i % w, y = i / w;
            uint32_t v = uint32_t((x / block) * 7 + (y / block) * 13) % 5;
            if (rng() % 4 == 0) {
                v = rng() % 6;
            }
            m[i] = v == 5 ? NO_LABEL : uint16_t(v);
        }
        const uint32_t min_size = 2 + rng() % 20;
        std::vector<bool> protect(5);
        for (size_t l = 0; l < protect.size(); ++l) {
            protect[l] = rng() % 3 == 0;
        }
        LabelMap want = m;
        reference::denoise_labels(want, w, h, min_size, protect);
        for (size_t threads : {1u, 3u, 8u}) {
            LabelMap got = m;
            denoise_labels(got, w, h, min_size, protect, threads);
            ASSERT_EQ(got, want) << "round " << round << ": " << w << "x" << h << " min "
                                 << min_size << " on " << threads << " workers";

            // The stretches it tells of turn the map into the result: in
            // scan order, within a row, each of pixels that had `from`.
            LabelMap told = m;
            const std::vector<Relabelled> stretches =
                denoise_labels_telling(told, w, h, min_size, protect, threads);
            ASSERT_EQ(told, want) << "round " << round;
            LabelMap replayed = m;
            size_t last_end = 0;
            for (const Relabelled& r : stretches) {
                ASSERT_TRUE(r.begin >= last_end && r.begin < r.end) << "round " << round;
                ASSERT_EQ(r.begin / w, (r.end - 1) / w) << "round " << round;
                for (size_t i = r.begin; i < r.end; ++i) {
                    ASSERT_EQ(replayed[i], r.from) << "round " << round;
                    replayed[i] = r.to;
                }
                last_end = r.end;
            }
            EXPECT_EQ(replayed, want) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace trace
