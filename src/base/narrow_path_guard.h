#pragma once

// Forced into every C++ file of the Windows build. There a path made from
// narrow text (a std::string, a string_view, a char literal or a char)
// reads it in the local code page, so a UTF-8 name such as "caffè" becomes
// "caffÃ¨". Every such conversion inside std::filesystem::path goes through
// one member, which is deleted here: the build stops at the line that made
// the path. Make paths with path_from_text (src/base/path_text.h), wide or
// u8 literals.

#include <filesystem>

#if defined(_WIN32) && defined(__GLIBCXX__)
#define PELORIN_NARROW_PATH_GUARD 1
// Deleted: a std::filesystem::path made from narrow text. Use path_from_text.
template <>
auto std::filesystem::path::_S_convert<char>(const char*, const char*) = delete;
#endif
