#pragma once

// Windows strings (UTF-16 in wchar_t) and the program's UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

std::wstring widen(std::string_view text);
// None when the text holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view text);
// Unpaired surrogates become U+FFFD.
std::string narrow_lossy(std::wstring_view text);

// The variable's value as read by GetEnvironmentVariableW; none when unset.
// An empty value is present.
std::optional<std::wstring> environment_wide(const wchar_t* name);

// The system's text for an error code, trimmed.
std::string system_message(unsigned long code);

}  // namespace pelorin
