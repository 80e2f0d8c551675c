#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/text_utf8.h"
#include "src/formati/formati.h"
#include "src/formati/lower_code_point.h"
#include "src/formati/text.h"

namespace pelorin {

const FormatChoice FORMAT_CHOICES[8] = {
    {"PNG (con trasparenza)", "png"},
    {"JPG (foto, più leggero)", "jpg"},
    {"BMP", "bmp"},
    {"GIF", "gif"},
    {"TIFF", "tif"},
    {"WEBP", "webp"},
    {"ICO (icona)", "ico"},
    {"TGA", "tga"},
};

namespace {

constexpr std::array<std::string_view, 11> IMAGE_EXTENSIONS = {
    "png", "jpg", "jpeg", "jfif", "bmp", "gif", "tif", "tiff", "ico", "tga", "webp"};

// Decodes one UTF-8 sequence at s[i]; -1 when it is not valid.
long next_code_point(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    long cp = 0;
    long min = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    if (i + extra >= s.size()) {
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = byte(i + k);
        if ((d & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    i += extra + 1;
    return cp;
}

void append_utf8(std::string& out, long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Where the text's last separator is, or npos.
size_t last_separator(std::string_view s) {
    for (size_t i = s.size(); i-- > 0;) {
        if (is_path_separator(s[i])) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The path's text without separators at its end (a lone root separator stays).
std::string_view without_trailing_separators(std::string_view s) {
    while (s.size() > 1 && is_path_separator(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The last component as raw text (bytes on Linux): trailing separators
// ignored, empty for a root, "." and "..".
std::string last_component(const fs::path& path) {
    std::string text = path_to_text(path);
    std::string_view s = without_trailing_separators(text);
    size_t slash = last_separator(s);
    std::string_view name = slash == std::string_view::npos ? s : s.substr(slash + 1);
    if (name == "." || name == ".." || (name.size() == 1 && is_path_separator(name[0])) ||
        is_root_name(name)) {
        return {};
    }
    return std::string(name);
}

// The text after the last dot of the last component; none when that dot
// starts the component.
std::optional<std::string> raw_extension(const fs::path& path) {
    std::string name = last_component(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

// Lower-cases UTF-8 text code point by code point; invalid bytes stay as
// they are.
std::string unicode_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        long cp = next_code_point(s, i);
        if (cp < 0) {
            out += s[start];
            i = start + 1;
            continue;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
        } else {
            append_utf8(out, static_cast<long>(lower_code_point(static_cast<char32_t>(cp))));
        }
    }
    return out;
}

bool is_regular_followed(const fs::path& path) {
    return file_kind(path) == FileKind::Regular;
}

}  // namespace

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        if (next_code_point(s, i) < 0) {
            return false;
        }
    }
    return true;
}

std::string lossy_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        if (next_code_point(s, i) < 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            i = start + 1;
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    return out;
}

std::string lower_extension(const fs::path& path) {
    std::optional<std::string> ext = raw_extension(path);
    if (!ext || !valid_utf8(*ext)) {
        return {};
    }
    return ascii_lower(*ext);
}

bool is_image_file(const fs::path& path) {
    std::optional<std::string> ext = raw_extension(path);
    if (!ext || !valid_utf8(*ext)) {
        return false;
    }
    std::string lower = ascii_lower(*ext);
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), lower) !=
           IMAGE_EXTENSIONS.end();
}

std::string file_stem_string(const fs::path& path) {
    return lossy_text(last_component(path));
}

fs::path same_extension(const fs::path& path, const std::string& extension) {
    std::optional<std::string> own = raw_extension(path);
    if (own) {
        std::string lower = ascii_lower(*own);
        if (lower == extension || (lower == "jpeg" && extension == "jpg") ||
            (lower == "tiff" && extension == "tif")) {
            return path;
        }
        // Only a picture's extension is replaced: the dots of "Festa 1.5" or
        // "Vacanze 15.08.2026" belong to the name, and cutting there could
        // name another picture of the folder. A bare final dot goes.
        if (!lower.empty() && std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), lower) ==
                                  IMAGE_EXTENSIONS.end()) {
            own.reset();
        }
    }
    std::string name = last_component(path);
    if (name.empty()) {
        return path;  // nothing to name
    }
    std::string base = own ? name.substr(0, name.size() - own->size() - 1) : name;
    // Rebuilt from the text before the name, so trailing separators do not hide it.
    std::string text = path_to_text(path);
    std::string_view s = without_trailing_separators(text);
    size_t slash = last_separator(s);
    std::string prefix =
        slash == std::string_view::npos ? std::string() : std::string(s.substr(0, slash + 1));
    return path_from_text(extension.empty() ? prefix + base : prefix + base + "." + extension);
}

bool same_name_but_case(std::string_view a, std::string_view b) {
    return a == b || name_case_key(a) == name_case_key(b);
}

std::string name_case_key(std::string_view name) {
    return unicode_lower(name);
}

bool file_name_less(const fs::path& a, const fs::path& b) {
    return unicode_lower(file_stem_string(a)) < unicode_lower(file_stem_string(b));
}

namespace {

// The entries of folder that keep() accepts, in directory order; an
// unreadable folder gives none and a read error ends the listing early.
template <class Keep>
std::vector<fs::path> folder_entries_where(const fs::path& folder, Keep keep) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return out;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        if (keep(it->path())) {
            out.push_back(it->path());
        }
    }
    return out;
}

}  // namespace

std::vector<fs::path> list_folder_entries(const fs::path& folder) {
    std::vector<fs::path> out = folder_entries_where(
        folder, [](const fs::path& p) { return is_image_file(p) && is_regular_followed(p); });
    // The raw names break ties so equal lower-cased names keep one order.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        if (file_name_less(a, b)) {
            return true;
        }
        if (file_name_less(b, a)) {
            return false;
        }
        return a.native() < b.native();
    });
    return out;
}

std::vector<fs::path> list_image_files(const std::vector<fs::path>& paths) {
    std::vector<fs::path> out;
    for (const fs::path& p : paths) {
        if (is_image_file(p)) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<fs::path> collect_folder_entries(const fs::path& folder) {
    return folder_entries_where(folder,
                                [](const fs::path& p) { return file_kind(p) == FileKind::Folder; });
}

}  // namespace pelorin
