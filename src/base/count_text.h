#pragma once

// A count with its noun: "1 forma", "0 forme", "2 forme".

#include <cstdint>
#include <string>

namespace pelorin {

// The number, a blank and the singular noun for exactly one, else the plural.
std::string count_text(uint64_t n, const char* one, const char* many);

}  // namespace pelorin
