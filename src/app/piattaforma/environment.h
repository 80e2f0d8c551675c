#pragma once

// Environment variables as text.

#include <optional>
#include <string>

namespace pelorin {

// The variable's value as UTF-8; none when it is unset or not valid text
// (bytes that are no UTF-8; on Windows, UTF-16 with an unpaired surrogate).
// An empty value is present.
std::optional<std::string> environment_text(const char* name);

}  // namespace pelorin
