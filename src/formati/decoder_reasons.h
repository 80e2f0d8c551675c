#pragma once

// The codec libraries' most common English reasons in Italian; any other
// reason is kept as the library gave it.

#include <string>

namespace pelorin {

std::string decoder_reason_text(const std::string& reason);

}  // namespace pelorin
