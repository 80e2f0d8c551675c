#include "src/base/error_text.h"

namespace pelorin {

// On Linux, the library's message is used as it is.
std::string error_text(const std::error_code& ec) {
    return ec.message();
}

}  // namespace pelorin
