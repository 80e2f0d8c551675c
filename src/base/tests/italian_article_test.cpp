/*
 * Checks number_with_article against a table of numbers and the full text each should give: the
 * article chosen for the number, then its digits, as in "lo 0", "l'8" and "il 18".
 */
#include <gtest/gtest.h>

#include "src/base/italian_article.h"

namespace pelorin {
namespace {

TEST(ItalianArticle, FollowsTheSoundOfTheNumber) {
    struct Case {
        uint64_t n;
        const char* text;
    };
    // "l'" is joined to the digits with no space, while "il" and "lo" take one.
    const Case cases[] = {
        {0, "lo 0"},          {1, "l'1"},           {2, "il 2"},
        {8, "l'8"},           {10, "il 10"},        {11, "l'11"},
        {18, "il 18"},        {20, "il 20"},        {64, "il 64"},
        {80, "l'80"},         {87, "l'87"},         {89, "l'89"},
        {99, "il 99"},        {100, "il 100"},      {101, "il 101"},
        {181, "il 181"},      {800, "l'800"},       {1000, "il 1000"},
        {1800, "il 1800"},    {8000, "l'8000"},     {11000, "l'11000"},
        {81000, "l'81000"},   {180000, "il 180000"}, {1000000, "l'1000000"},
        {2000000, "il 2000000"},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong case.
    for (const Case& c : cases) {
        EXPECT_EQ(number_with_article(c.n), c.text);
    }
}

}  // namespace
}  // namespace pelorin
