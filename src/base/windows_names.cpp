/*
 * Decides whether Windows can hold a name or a typed path as a plain file, from the UTF-8 text
 * alone. windows_accepts_name refuses empty names, a trailing dot or space, reserved and control
 * characters, names over 255 UTF-16 units, and device names. windows_accepts_path drops a leading
 * drive, splits at either separator and applies the name rule to each part that names something.
 */
#include "src/base/windows_names.h"

#include <array>

#include "src/base/text_utf16.h"

namespace pelorin {

namespace {

constexpr std::string_view FORBIDDEN_CHARACTERS = "<>:\"|?*";
constexpr std::string_view SEPARATORS = "\\/";
// Longest name of one file or folder, in UTF-16 units.
constexpr size_t MAX_NAME_UNITS = 255;

// These must stay lower case, because equal_ignoring_case lowers only its first argument.
constexpr std::array<std::string_view, 6> DEVICE_NAMES = {"con", "prn",    "aux",
                                                          "nul", "conin$", "conout$"};
// Followed by one digit 1–9, or by ¹, ² or ³, which Windows reads as digits.
constexpr std::array<std::string_view, 2> NUMBERED_DEVICE_NAMES = {"com", "lpt"};
constexpr std::array<std::string_view, 3> SUPERSCRIPT_DIGITS = {"\u00b9", "\u00b2", "\u00b3"};

// `b` must already be lower-case ASCII; only A–Z in `a` are lowered.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != b[i]) {
            return false;
        }
    }
    return true;
}

bool is_device_name(std::string_view base) {
    for (std::string_view device : DEVICE_NAMES) {
        if (equal_ignoring_case(base, device)) {
            return true;
        }
    }
    // A numbered name needs three letters and more. "lpt¹" is 5 bytes, since ¹ takes two in UTF-8,
    // so substr(3) holds both.
    if (base.size() < 4) {
        return false;
    }
    std::string_view digit = base.substr(3);
    // Zero and two-digit numbers name no device: "com0" and "com10" pass.
    bool numbered = (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9');
    for (std::string_view superscript : SUPERSCRIPT_DIGITS) {
        numbered = numbered || digit == superscript;
    }
    if (!numbered) {
        return false;
    }
    for (std::string_view device : NUMBERED_DEVICE_NAMES) {
        if (equal_ignoring_case(base.substr(0, 3), device)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool windows_accepts_name(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    for (char c : name) {
        // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, so only ASCII
        // controls match.
        if (static_cast<unsigned char>(c) < 0x20 ||
            FORBIDDEN_CHARACTERS.find(c) != std::string_view::npos) {
            return false;
        }
    }
    // At most 255 bytes means at most 255 units, so only longer names are converted: 256 "è" are
    // 512 bytes but 256 units, and refused.
    if (name.size() > MAX_NAME_UNITS && utf8_to_utf16(name).size() > MAX_NAME_UNITS) {
        return false;
    }
    // "con.png" and "con .png" are the device too.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    return !is_device_name(base);
}

bool windows_accepts_path(std::string_view path) {
    // A drive only when a separator follows: "a:b" is a name with a colon.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        (path.size() == 2 || SEPARATORS.find(path[2]) != std::string_view::npos)) {
        // Only the letter and colon go; the separator left behind is an empty part skipped below.
        // "C:foto.png" is not stripped and is refused for its colon.
        path.remove_prefix(2);
    }
    // This stays false for "", "C:\", "." or "..", so such paths are refused as naming nothing.
    bool named = false;
    while (!path.empty()) {
        size_t cut = path.find_first_of(SEPARATORS);
        std::string_view part = path.substr(0, cut);
        // With no separator left, the whole rest is taken and the loop ends.
        path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
        // Leading empty parts of "\\server" are skipped, while "\\?\C:" fails on its "?" part.
        if (part.empty() || part == "." || part == "..") {
            continue;  // names no new file or folder
        }
        if (!windows_accepts_name(part)) {
            return false;
        }
        named = true;
    }
    return named;
}

}  // namespace pelorin
