#include "src/app/piattaforma/wide_text_windows.h"

#include <windows.h>

#include "src/base/text_utf16.h"
#include "src/base/text_utf8.h"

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
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n != 0 && buffer != nullptr) {
        text = trim_unicode(narrow_lossy(std::wstring_view(buffer, n)));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    if (text.empty()) {
        text = "errore " + std::to_string(code);
    }
    return text;
}

}  // namespace pelorin
