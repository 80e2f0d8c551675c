/*
 * Windows forms: paths hold UTF-16, so text is converted both ways, and path_to_text gives the
 * same lossy UTF-8 that is shown.
 */
#include "src/base/path_text.h"

#include "src/base/text_utf16.h"

namespace pelorin {

std::filesystem::path path_from_text(std::string_view text) {
    std::u16string wide = utf8_to_utf16(text);
    // Each UTF-16 unit becomes one wchar_t, which is 16 bits on Windows.
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_to_text(const std::filesystem::path& path) {
    return lossy_path_text(path);
}

std::string lossy_path_text(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return utf16_to_utf8_lossy(std::u16string(wide.begin(), wide.end()));
}

bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_root_name(std::string_view component) {
    // Only a letter and a colon: "C:" counts, while "C:x" and "1:" do not.
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') ||
            (component[0] >= 'a' && component[0] <= 'z'));
}

}  // namespace pelorin
