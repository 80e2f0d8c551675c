#pragma once

// Paths and the program's text. Inside the program a path's text is UTF-8;
// a path is made from text only through path_from_text, never through the
// path's own narrow constructor, which on Windows reads the local code page.
// One form per system.

#include <filesystem>
#include <string>
#include <string_view>

namespace pelorin {

// The path named by `text`. Linux: the bytes as they are. Windows: the text
// read as UTF-8 (invalid sequences become U+FFFD).
std::filesystem::path path_from_text(std::string_view text);

// The text that path_from_text turns back into the same path. Linux: the
// bytes as they are (not always valid UTF-8). Windows: UTF-8, with an
// unpaired surrogate becoming U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The path as UTF-8 text for showing; what is not valid text becomes U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// The characters that separate a path's components in its text:
// "/" on Linux, "\" and "/" on Windows.
bool is_path_separator(char c);

// A component that names a root rather than an entry: none on Linux, a
// drive such as "C:" on Windows.
bool is_root_name(std::string_view component);

}  // namespace pelorin
