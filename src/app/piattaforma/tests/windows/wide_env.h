#pragma once

// Sets, empties or removes environment variables for a scope, through
// SetEnvironmentVariableW, so values that are no valid text can be set.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "src/app/piattaforma/wide_text_windows.h"

namespace pelorin::test_support {

class WideEnv {
public:
    ~WideEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
        }
    }
    // `value` none removes the variable.
    void set(const std::wstring& name, std::optional<std::wstring> value) {
        saved_.emplace_back(name, environment_wide(name.c_str()));
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// A value holding an unpaired surrogate.
inline const std::wstring UNPAIRED = std::wstring(L"C:\\x") + wchar_t(0xD800) + L"y";

}  // namespace pelorin::test_support
