#pragma once

// UTF-16 text, the form Windows gives strings in, to and from UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// The UTF-8 form of UTF-16 text; none when it holds an unpaired surrogate,
// which no UTF-8 text can carry.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// The same with every unpaired surrogate turned into U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);
// The UTF-16 form of UTF-8 text; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace pelorin
