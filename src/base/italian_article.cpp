#include "src/base/italian_article.h"

namespace pelorin {

namespace {

// Whether the number from 1 to 999 is read starting with a vowel:
// uno, otto, undici, ottanta…, ottocento….
bool group_starts_with_vowel(uint64_t g) {
    if (g >= 100) {
        return g / 100 == 8;
    }
    return g == 1 || g == 8 || g == 11 || g / 10 == 8;
}

}  // namespace

const char* article_before_number(uint64_t n) {
    if (n == 0) {
        return "lo";  // zero
    }
    // Only the leading group of three digits is heard first; "mille" and
    // "un milione" stand for a leading 1 of thousands and millions.
    uint64_t lead = n;
    int groups = 0;
    while (lead >= 1000) {
        lead /= 1000;
        ++groups;
    }
    if (lead == 1 && groups == 1) {
        return "il";  // mille
    }
    return group_starts_with_vowel(lead) ? "l'" : "il";
}

std::string number_with_article(uint64_t n) {
    std::string article = article_before_number(n);
    if (article.back() != '\'') {
        article += ' ';
    }
    return article + std::to_string(n);
}

}  // namespace pelorin
