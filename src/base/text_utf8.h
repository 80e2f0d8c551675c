#pragma once

// Small UTF-8 helpers for the key=value files and file names.

#include <string>
#include <string_view>
#include <vector>

#include "src/base/path_text.h"

namespace pelorin {

bool is_valid_utf8(std::string_view text);
// Code points of valid UTF-8; an invalid sequence becomes U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& code_points);
void append_utf8(std::string& out, char32_t c);

bool is_unicode_white_space(char32_t c);
// Trims Unicode white space at both ends (the text must be valid UTF-8).
std::string trim_unicode(std::string_view text);

// Letters and digits in the Unicode sense (categories L and N).
bool is_unicode_letter_or_digit(char32_t c);

// A–Z become a–z; every other byte stays.
std::string ascii_lower(std::string text);

// C0 controls and DEL.
bool has_control_character(std::string_view text);

}  // namespace pelorin
