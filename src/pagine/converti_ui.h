#pragma once

#include <string>

namespace pelorin {

// Inside an open format list: one entry per output format; a click stores
// that format's extension in `extension`.
void format_combo_items(std::string& extension);

}  // namespace pelorin
