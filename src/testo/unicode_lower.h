#pragma once

// Unicode lower-casing of whole code points, for comparing font names the
// way a reader would.

#include <cstdint>
#include <vector>

namespace pelorin {

// Appends the lower-case form of `c` (one code point, or two for U+0130).
void append_lower(std::vector<char32_t>& out, char32_t c);

}  // namespace pelorin
