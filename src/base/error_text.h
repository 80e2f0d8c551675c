#pragma once

// A system error as the program's UTF-8 text. One form per system: on
// Windows the library's own text comes in the local code page.

#include <string>
#include <system_error>

namespace pelorin {

std::string error_text(const std::error_code& ec);

}  // namespace pelorin
