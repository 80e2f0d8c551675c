#pragma once

// The codec libraries' English reasons in Italian; a reason no table knows
// is kept as the library gave it.

#include <string>

namespace pelorin {

std::string decoder_reason_text(const std::string& reason);

}  // namespace pelorin
