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
// Two file names that differ at most in letter case, each code point taken
// to lower case as a folder that ignores case compares them; bytes that are
// not UTF-8 must match as they are.
bool same_name_but_case(std::string_view a, std::string_view b);
// What two names alike in that way share, and no two others: the name
// lower-cased code point by code point, bytes that are not UTF-8 kept.
std::string name_case_key(std::string_view name);

}  // namespace pelorin
