/*
 * Turns a Windows error code into trimmed UTF-8 text through FormatMessageW, freeing the buffer
 * the system allocates.
 */
#include "src/base/win32_windows.h"

#include "src/base/text_utf16.h"
#include "src/base/text_utf8.h"

namespace pelorin {

std::string windows_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n != 0 && buffer != nullptr) {
        // Trimming removes the line break that system text can end with.
        text = trim_unicode(utf16_to_utf8_lossy(std::u16string(buffer, buffer + n)));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // This also covers a message that was only white space.
    if (text.empty()) {
        text = "errore " + std::to_string(code);
    }
    return text;
}

}  // namespace pelorin
