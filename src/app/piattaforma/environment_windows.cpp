#include "src/app/piattaforma/environment.h"

#include <windows.h>

#include "src/app/piattaforma/wide_text_windows.h"

namespace pelorin {

std::optional<std::wstring> environment_wide(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        // An empty value and a missing variable both give 0; only the
        // error code tells them apart.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n counts the terminator when the buffer was short
    }
}

std::optional<std::string> environment_text(const char* name) {
    std::optional<std::wstring> value = environment_wide(widen(name).c_str());
    if (!value) {
        return std::nullopt;
    }
    return narrow(*value);
}

}  // namespace pelorin
