#include "src/base/fit_text.h"

namespace pelorin {

namespace {

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string fit_title(const std::string& title, float room, const TextWidth& width) {
    if (width(title) <= room) {
        return title;
    }
    std::string_view name = title;
    std::string_view mark;
    if (name.size() >= 2 && name.substr(name.size() - 2) == " *") {
        mark = name.substr(name.size() - 2);
        name.remove_suffix(2);
    }
    size_t dot = name.rfind('.');
    std::string_view extension;
    if (dot != std::string_view::npos && dot > 0) {
        extension = name.substr(dot);
        name = name.substr(0, dot);
    }
    std::string tail = "…" + std::string(extension) + std::string(mark);
    // Whole characters go from the end of the name until the rest fits.
    while (!name.empty()) {
        size_t cut = name.size() - 1;
        while (cut > 0 && continues_character(name[cut])) {
            --cut;
        }
        name = name.substr(0, cut);
        std::string shown = std::string(name) + tail;
        if (width(shown) <= room) {
            return shown;
        }
    }
    // Not even the extension has room.
    return width("…") <= room ? "…" : "";
}

std::string fit_path_end(const std::string& path, float room, const TextWidth& width) {
    if (width(path) <= room) {
        return path;
    }
    // The longest end that fits after "…", found by halving: a long list
    // measures each of its rows every frame.
    auto shown_from = [&](size_t start) { return "…" + path.substr(start); };
    size_t fits = path.size();  // the empty end always counts as fitting
    size_t low = 1;
    size_t high = path.size();
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        size_t start = mid;
        while (start < path.size() && continues_character(path[start])) {
            ++start;
        }
        if (width(shown_from(start)) <= room) {
            fits = start;
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    if (fits == path.size()) {
        return width("…") <= room ? "…" : "";
    }
    return shown_from(fits);
}

std::string fit_message(const std::string& message, float room, const TextWidth& width) {
    if (width(message) <= room) {
        return message;
    }
    // The longest start that fits before "…", found by halving between a cut
    // that fits (or nothing does) and one that does not: the status bar
    // measures its message every frame.
    auto shown_to = [&](size_t end) { return message.substr(0, end) + "…"; };
    size_t low = 0;
    size_t high = message.size();
    for (;;) {
        // A cut between whole characters, near the middle.
        const size_t mid = low + (high - low) / 2;
        size_t cut = mid;
        while (cut > low && continues_character(message[cut])) {
            --cut;
        }
        if (cut == low) {
            cut = mid;
            while (cut < high && continues_character(message[cut])) {
                ++cut;
            }
        }
        if (cut == low || cut == high) {
            break;
        }
        (width(shown_to(cut)) <= room ? low : high) = cut;
    }
    if (low == 0) {
        return width("…") <= room ? "…" : "";
    }
    return shown_to(low);
}

}  // namespace pelorin
