#pragma once

// Unicode lower-casing of whole code points, for comparing font names the
// way a reader would.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Appends the lower-case form of `c` (one code point, or two for U+0130).
void append_lower(std::vector<char32_t>& out, char32_t c);

// The lower-case form of UTF-8 text (invalid bytes become U+FFFD), as the
// font list's search compares names.
std::string lower_case_text(std::string_view text);

}  // namespace pelorin
