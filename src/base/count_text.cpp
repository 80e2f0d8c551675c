#include "src/base/count_text.h"

namespace pelorin {

// Joins a number and a noun, choosing the singular only for exactly 1.
std::string count_text(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace pelorin
