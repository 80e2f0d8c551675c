/*
 * Moves text between Windows wide strings and UTF-8 by copying each wchar_t unit into a char16_t
 * string, or back, for the shared UTF-16 converters; system_message narrows the code to DWORD for
 * the system's text.
 */
#include "src/app/piattaforma/wide_text_windows.h"

#include <windows.h>

#include "src/base/text_utf16.h"
#include "src/base/text_utf8.h"
#include "src/base/win32_windows.h"

namespace pelorin {

std::wstring widen(std::string_view text) {
    std::u16string u = utf8_to_utf16(text);
    return std::wstring(u.begin(), u.end());
}

std::optional<std::string> narrow(std::wstring_view text) {
    return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

std::string narrow_lossy(std::wstring_view text) {
    return utf16_to_utf8_lossy(std::u16string(text.begin(), text.end()));
}

std::string system_message(unsigned long code) {
    return windows_error_text(static_cast<DWORD>(code));
}

}  // namespace pelorin
