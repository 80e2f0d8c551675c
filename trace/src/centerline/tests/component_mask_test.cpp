/*
 * Tests the component-mask helpers: thin_skeleton against hand-drawn cases and against a slow
 * reference that tests every pixel in every pass, squared_distance_transform on filled blocks and
 * on inputs it must reject, and the bit layout of neighbour_bits. Masks are built from text rows
 * inside a one-pixel background frame; the rejection cases show the distance transform refuses a
 * set frame pixel.
 */
#include "trace/src/centerline/component_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace trace {
namespace {

// Rows of '#' (set) and '.' (background) framed by one background pixel.
ComponentMask mask_from(const std::vector<std::string>& rows) {
    ComponentMask m;
    // An empty row list still gives a 2×2 all-background mask; the width comes from the first row,
    // so all rows must have that length.
    m.width = rows.empty() ? 2 : rows[0].size() + 2;
    m.height = rows.size() + 2;
    m.bytes.assign(m.width * m.height, 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            m.bytes[(y + 1) * m.width + x + 1] = rows[y][x] == '#' ? 1 : 0;
        }
    }
    return m;
}

std::vector<std::string> rows_of(const ComponentMask& m) {
    std::vector<std::string> rows;
    // Reads back only the interior, dropping the frame, so the output lines up with the rows given
    // to mask_from.
    for (uint64_t y = 1; y + 1 < m.height; ++y) {
        std::string row;
        for (uint64_t x = 1; x + 1 < m.width; ++x) {
            row += m.bytes[y * m.width + x] != 0 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Thinning, SmallShapes) {
    struct Case {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // The expected skeletons show the tie-breaking: even-sized blocks keep pixels on their
    // upper-right side, while a three-row bar keeps its middle row less both ends.
    const Case cases[] = {
        {"single pixel", {"...", ".#.", "..."}, {"...", ".#.", "..."}},
        {"2x2 block keeps its top-right pixel", {"##", "##"}, {".#", ".."}},
        {"10x2 bar keeps the upper row less its first pixel",
         {"##########", "##########"},
         {".#########", ".........."}},
        {"10x3 bar keeps the middle row less both ends",
         {"##########", "##########", "##########"},
         {"..........", ".########.", ".........."}},
        {"one-pixel plus is already thin",
         {"..#..", "..#..", "#####", "..#..", "..#.."},
         {"..#..", "..#..", "#####", "..#..", "..#.."}},
    };
    for (const Case& c : cases) {
        ComponentMask m = mask_from(c.in);
        thin_skeleton(m);
        EXPECT_EQ(rows_of(m), c.out) << c.name;
    }
}

// Plain parallel thinning: every set interior pixel tested in every sub-iteration.
void reference_thin(ComponentMask& m) {
    // Each pass runs two sub-iterations that first collect deletions and then apply them together,
    // so every test within a sub-iteration sees the same mask; passes stop after one without
    // deletions or after w + h passes.
    const int64_t w = static_cast<int64_t>(m.width), h = static_cast<int64_t>(m.height);
    auto v = [&](int64_t x, int64_t y) { return m.bytes[y * w + x] != 0 ? 1 : 0; };
    for (int64_t pass = 0; pass < w + h; ++pass) {
        bool any = false;
        for (int sub = 0; sub < 2; ++sub) {
            std::vector<int64_t> del;
            for (int64_t y = 1; y + 1 < h; ++y) {
                for (int64_t x = 1; x + 1 < w; ++x) {
                    if (!v(x, y)) {
                        continue;
                    }
                    int p2 = v(x, y - 1), p3 = v(x + 1, y - 1), p4 = v(x + 1, y),
                        p5 = v(x + 1, y + 1), p6 = v(x, y + 1), p7 = v(x - 1, y + 1),
                        p8 = v(x - 1, y), p9 = v(x - 1, y - 1);
                    // c counts the groups of set neighbours around the pixel, taken in the order
                    // p2..p9, and n is the smaller of two pairwise neighbour counts; a pixel is
                    // removed only when c is 1, n is 2 or 3 and keep is 0.
                    int c = ((1 - p2) & (p3 | p4)) + ((1 - p4) & (p5 | p6)) +
                            ((1 - p6) & (p7 | p8)) + ((1 - p8) & (p9 | p2));
                    int n1 = (p9 | p2) + (p3 | p4) + (p5 | p6) + (p7 | p8);
                    int n2 = (p2 | p3) + (p4 | p5) + (p6 | p7) + (p8 | p9);
                    int n = std::min(n1, n2);
                    // keep uses the west side (p8 with p6, p7, p9) in the first sub-iteration and
                    // the east side (p4 with p2, p3, p5) in the second, so opposite sides erode in
                    // turn.
                    int keep = sub == 0 ? ((p6 | p7 | (1 - p9)) & p8) : ((p2 | p3 | (1 - p5)) & p4);
                    if (c == 1 && n >= 2 && n <= 3 && keep == 0) {
                        del.push_back(y * w + x);
                    }
                }
            }
            for (int64_t p : del) {
                m.bytes[p] = 0;
            }
            any = any || !del.empty();
        }
        if (!any) {
            break;
        }
    }
    // Up to four clean-up sweeps. Unlike the passes above, each sweep clears a pixel at once, so
    // later pixels in the same sweep see earlier removals. It removes pixels with at least three
    // set neighbours and one background crossing, and stops after a sweep that clears nothing.
    for (int scan = 0; scan < 4; ++scan) {
        bool cleared = false;
        for (int64_t y = 1; y + 1 < h; ++y) {
            for (int64_t x = 1; x + 1 < w; ++x) {
                if (!v(x, y)) {
                    continue;
                }
                int nb[8] = {v(x, y - 1), v(x + 1, y - 1), v(x + 1, y), v(x + 1, y + 1),
                             v(x, y + 1), v(x - 1, y + 1), v(x - 1, y), v(x - 1, y - 1)};
                int count = 0;
                for (int b : nb) {
                    count += b;
                }
                // Crossings of background runs around the pixel.
                int conn = 0;
                // Sides are taken as E, N, W, S; a background side counts unless the diagonal and
                // the side that follow it in that order are both background, so each background
                // run around the pixel is counted once.
                for (int k : {2, 0, 6, 4}) {
                    int side = 1 - nb[k], diag = 1 - nb[(k + 7) % 8], next = 1 - nb[(k + 6) % 8];
                    conn += side - side * diag * next;
                }
                if (count >= 3 && conn == 1) {
                    m.bytes[y * w + x] = 0;
                    cleared = true;
                }
            }
        }
        if (!cleared) {
            break;
        }
    }
}

// Random masks from 3×3 to 42×42 at 30–94 % density, with a fixed seed so failures repeat; the
// frame stays clear, and the fast thinning must match the reference byte for byte.
TEST(Thinning, MatchesTestingEveryPixel) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const uint64_t w = 3 + rng() % 40, h = 3 + rng() % 40;
        const int density = 30 + static_cast<int>(rng() % 65);
        ComponentMask m;
        m.width = w;
        m.height = h;
        m.bytes.assign(w * h, 0);
        for (uint64_t y = 1; y + 1 < h; ++y) {
            for (uint64_t x = 1; x + 1 < w; ++x) {
                m.bytes[y * w + x] = static_cast<int>(rng() % 100) < density ? 1 : 0;
            }
        }
        ComponentMask expected = m;
        reference_thin(expected);
        thin_skeleton(m);
        ASSERT_EQ(m.bytes, expected.bytes) << "trial " << trial << " " << w << "x" << h;
    }
}

TEST(DistanceMap, FilledSquare) {
    std::vector<std::string> rows(30, std::string(30, '#'));
    ComponentMask m = mask_from(rows);
    // The framed mask is 32×32; each value is the squared distance to the nearest background
    // pixel, so centre pixels 15 from the frame give 225 and pixels beside it give 1.
    auto map = squared_distance_transform(m.bytes, m.width, m.height);
    ASSERT_TRUE(map);
    auto at = [&](uint64_t x, uint64_t y) { return (*map)[y * 32 + x]; };
    EXPECT_EQ(at(15, 15), 225.0f);
    EXPECT_EQ(at(16, 16), 225.0f);
    EXPECT_EQ(at(15, 16), 225.0f);
    EXPECT_EQ(at(1, 1), 1.0f);
    EXPECT_EQ(at(30, 17), 1.0f);
    EXPECT_EQ(at(5, 3), 9.0f);  // three rows below the top border
    // Frame pixels are background, so their distance is 0.
    EXPECT_EQ(at(0, 10), 0.0f);
    float largest = 0;
    for (float v : *map) {
        largest = std::max(largest, v);
    }
    EXPECT_EQ(largest, 225.0f);
}

TEST(DistanceMap, DiagonalDistancesAreEuclidean) {
    // A single background hole inside a block: distances around it are squared
    // Euclidean, not city-block.
    std::vector<std::string> rows(21, std::string(21, '#'));
    rows[10][10] = '.';
    ComponentMask m = mask_from(rows);
    auto map = squared_distance_transform(m.bytes, m.width, m.height);
    ASSERT_TRUE(map);
    // The hole at text position (10, 10) lies at (11, 11) in the mask, because the frame shifts
    // every row and column by one.
    const uint64_t w = m.width;
    EXPECT_EQ((*map)[(11 + 2) * w + 11 + 3], 13.0f);  // (3, 2) from the hole
    EXPECT_EQ((*map)[(11 + 1) * w + 11 + 1], 2.0f);
}

TEST(DistanceMap, Rejects) {
    // In a one-row line every pixel borders the frame above and below, so each gets 1.
    ComponentMask line = mask_from({"#####"});
    auto map = squared_distance_transform(line.bytes, line.width, line.height);
    ASSERT_TRUE(map);
    for (uint64_t x = 1; x <= 5; ++x) {
        EXPECT_EQ((*map)[line.width + x], 1.0f);
    }
    // Three rejections: a set pixel on the frame, a 2×2 mask that has no interior pixel, and a
    // byte count that disagrees with 3×3.
    std::vector<uint8_t> framed(9, 0);
    framed[0] = 1;  // set pixel on the frame
    EXPECT_FALSE(squared_distance_transform(framed, 3, 3));
    EXPECT_FALSE(squared_distance_transform(std::vector<uint8_t>(4, 0), 2, 2));
    EXPECT_FALSE(squared_distance_transform(std::vector<uint8_t>(8, 0), 3, 3));
}

TEST(Neighbours, BitsInModuleOrder) {
    ComponentMask m = mask_from({"#..", ".#.", "..#"});
    const uint64_t centre = 2 * m.width + 2;
    // SE and NW set bits 24 and 56, which fits bit 8·k for neighbour k in the order N, NE, E, SE,
    // S, SW, W, NW used by nb above.
    EXPECT_EQ(neighbour_bits(m, centre), (uint64_t{1} << 24) | (uint64_t{1} << 56));  // SE, NW
    EXPECT_EQ(neighbour_count(m, centre), 2u);
    EXPECT_EQ(neighbour_bits(m, 0), 0u);  // frame pixel
}

}  // namespace
}  // namespace trace
