/*
 * Linux paths hold bytes, so text and path pass through unchanged; only text for showing is
 * rebuilt from bytes that are not UTF-8.
 */
#include "src/base/path_text.h"

#include "src/base/text_utf8.h"

namespace pelorin {

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string path_to_text(const std::filesystem::path& path) {
    return path.native();
}

std::string lossy_path_text(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    // Valid bytes are returned without being decoded again.
    if (is_valid_utf8(raw)) {
        return raw;
    }
    return encode_utf8(decode_utf8(raw));
}

bool is_path_separator(char c) {
    return c == '/';
}

bool is_root_name(std::string_view) {
    return false;
}

}  // namespace pelorin
