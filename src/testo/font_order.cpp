/*
 * Orders a font list by name without regard to letter case and drops repeated names. sort_fonts
 * compares precomputed lowercase code-point keys through a stable sort of indices, so entries with
 * equal keys keep their scan order. dedup_fonts_by_name then removes an entry only when its name
 * exactly matches the one before it, so it must run after the sort.
 */
#include <algorithm>
#include <numeric>

#include "src/base/text_utf8.h"
#include "src/testo/font_scan.h"
#include "src/testo/unicode_lower.h"

namespace pelorin {

void sort_fonts(std::vector<FontEntry>& list) {
    std::vector<std::vector<char32_t>> keys;
    keys.reserve(list.size());
    for (const FontEntry& e : list) {
        std::vector<char32_t> key;
        for (char32_t c : decode_utf8(e.name)) {
            append_lower(key, c);
        }
        keys.push_back(std::move(key));
    }
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<FontEntry> sorted;
    sorted.reserve(list.size());
    for (size_t i : order) {
        sorted.push_back(std::move(list[i]));
    }
    list = std::move(sorted);
}

void dedup_fonts_by_name(std::vector<FontEntry>& list) {
    auto end = std::unique(list.begin(), list.end(),
                           [](const FontEntry& a, const FontEntry& b) { return a.name == b.name; });
    list.erase(end, list.end());
}

}  // namespace pelorin
