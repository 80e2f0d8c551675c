#include "src/base/error_text.h"

#include "src/base/text_utf8.h"
#include "src/base/win32_windows.h"

namespace pelorin {

std::string error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) {
        return windows_error_text(static_cast<DWORD>(ec.value()));
    }
    // Generic (errno) texts are ASCII in every C library; checked anyway.
    std::string text = ec.message();
    return is_valid_utf8(text) ? text : encode_utf8(decode_utf8(text));
}

}  // namespace pelorin
