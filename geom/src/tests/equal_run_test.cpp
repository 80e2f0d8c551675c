#include "geom/src/equal_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace geom {
namespace {

// Every break position against a plain scan, for runs shorter and longer than
// a word, breaks inside and at the edge of a word, and runs to the end.
template <class T>
void check_every_break(T a, T b) {
    for (size_t n = 1; n <= 21; ++n) {
        for (size_t begin = 0; begin < n; ++begin) {
            for (size_t cut = begin + 1; cut <= n; ++cut) {
                std::vector<T> v(n, a);
                for (size_t i = cut; i < n; ++i) {
                    v[i] = (i - cut) % 3 == 1 ? a : b;
                }
                size_t want = begin + 1;
                while (want < n && v[want] == v[begin]) {
                    ++want;
                }
                ASSERT_EQ(equal_run_end(v.data(), begin, n), want)
                    << sizeof(T) << " bytes, n " << n << " begin " << begin << " cut " << cut;
            }
        }
    }
}

TEST(EqualRunEnd, StopsAtTheFirstDifferentValue) {
    check_every_break<uint8_t>(0, 1);
    check_every_break<uint16_t>(7, 0x0107);  // differs in its high byte only
    check_every_break<uint32_t>(0xFFFFFFFFu, 0x7FFFFFFFu);
    check_every_break<uint64_t>(1, 2);
}

TEST(EqualRunEnd, ReadsNothingPastTheEnd) {
    // The values after `end` equal the run's: they must not lengthen it.
    const std::vector<uint16_t> v(16, 5);
    for (size_t end = 1; end <= 16; ++end) {
        EXPECT_EQ(equal_run_end(v.data(), 0, end), end);
    }
}

TEST(EqualRunEnd, PixelsDifferingInAnyOneByteEndTheRun) {
    for (size_t byte = 0; byte < 4; ++byte) {
        for (size_t cut = 1; cut <= 13; ++cut) {
            std::vector<uint8_t> px(4 * 14, 200);
            if (cut < 14) {
                px[4 * cut + byte] = 201;
            }
            EXPECT_EQ(equal_pixel_run_end(px.data(), 0, 14), std::min<size_t>(cut, 14))
                << "byte " << byte << " cut " << cut;
        }
    }
}

// Runs of zero and of non-zero bytes (any non-zero value, 0x80 and 0x01
// too) against a plain scan, over every start and length.
TEST(ZeroRuns, EndWhereTheBytesChangeBetweenZeroAndNonZero) {
    std::mt19937 rng(5);
    const uint8_t NONZERO[] = {1, 0x80, 0xFF, 0x7F, 2};
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> v(1 + rng() % 40);
        size_t left = 0;
        bool on = false;
        for (uint8_t& b : v) {
            if (left == 0) {
                on = !on;
                left = 1 + rng() % 20;
            }
            --left;
            b = on ? NONZERO[rng() % 5] : 0;
        }
        for (size_t begin = 0; begin <= v.size(); ++begin) {
            size_t zero = begin, nonzero = begin;
            while (zero < v.size() && v[zero] == 0) {
                ++zero;
            }
            while (nonzero < v.size() && v[nonzero] != 0) {
                ++nonzero;
            }
            ASSERT_EQ(zero_run_end(v.data(), begin, v.size()), zero) << round << " " << begin;
            ASSERT_EQ(nonzero_run_end(v.data(), begin, v.size()), nonzero) << round << " " << begin;
        }
    }
}

// Only [begin, end) is written, whatever its length and alignment.
template <class T>
void check_fill(T value) {
    for (size_t begin = 0; begin < 9; ++begin) {
        for (size_t end = begin; end <= 45; ++end) {
            std::vector<T> v(48, T(3));
            fill_run(v.data(), begin, end, value);
            for (size_t i = 0; i < v.size(); ++i) {
                ASSERT_EQ(v[i], i >= begin && i < end ? value : T(3))
                    << sizeof(T) << " bytes, " << begin << "–" << end << " at " << i;
            }
        }
    }
}

TEST(FillRun, WritesExactlyTheRange) {
    check_fill<uint8_t>(0xA5);
    check_fill<uint16_t>(0x1234);
    check_fill<uint32_t>(0xFFFFFFFFu);
    check_fill<uint64_t>(0x0102030405060708ull);
}

}  // namespace
}  // namespace geom
