#pragma once

// Small text helpers of the file module.

#include <string>
#include <string_view>

#include "src/formati/formati.h"

namespace pelorin {

bool valid_utf8(std::string_view s);
// Invalid UTF-8 bytes become U+FFFD.
std::string lossy_text(std::string_view s);
// The path's extension lower-cased (ASCII); empty when it has none or it is
// not valid UTF-8.
std::string lower_extension(const fs::path& path);

}  // namespace pelorin
