#include "src/formati/decoder_reasons.h"

#include <optional>
#include <string_view>
#include <vector>

#include "src/formati/reason_tables.h"

namespace pelorin {

namespace {

constexpr std::string_view HOLE = "{}";

// Whether `text` is `pattern` with each "{}" standing for any run of
// characters; the runs are appended to `values`.
bool matches(std::string_view pattern, std::string_view text,
             std::vector<std::string_view>& values) {
    size_t hole = pattern.find(HOLE);
    if (hole == std::string_view::npos) {
        return pattern == text;
    }
    if (text.substr(0, hole) != pattern.substr(0, hole)) {
        return false;
    }
    std::string_view rest = pattern.substr(hole + HOLE.size());
    text.remove_prefix(hole);
    // The shortest value first: the literal text after it decides.
    for (size_t n = 0; n <= text.size(); ++n) {
        size_t mark = values.size();
        values.push_back(text.substr(0, n));
        if (matches(rest, text.substr(n), values)) {
            return true;
        }
        values.resize(mark);
    }
    return false;
}

std::string fill(std::string_view italian, const std::vector<std::string_view>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < italian.size(); ++i) {
        if (italian[i] == '{' && i + 1 < italian.size()) {
            char c = italian[i + 1];
            if (c == '}') {
                if (next < values.size()) {
                    out += values[next];
                }
                ++next;
                ++i;
                continue;
            }
            if (c >= '1' && c <= '9' && i + 2 < italian.size() && italian[i + 2] == '}') {
                size_t at = static_cast<size_t>(c - '1');
                if (at < values.size()) {
                    out += values[at];
                }
                i += 2;
                continue;
            }
        }
        out += italian[i];
    }
    return out;
}

std::optional<std::string> from_tables(std::string_view text) {
    for (auto table : {jpeg_reasons(), gif_stb_reasons(), png_reasons(), tiff_reasons()}) {
        for (const Reason& r : table) {
            std::vector<std::string_view> values;
            if (matches(r.english, text, values)) {
                return fill(r.italian, values);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::string decoder_reason_text(const std::string& reason) {
    if (std::optional<std::string> italian = from_tables(reason)) {
        return *italian;
    }
    // libpng puts the chunk's name before its texts ("IHDR: CRC error"),
    // libtiff's codecs their own name: the name stays, the text is translated.
    size_t colon = reason.find(": ");
    if (colon != std::string::npos && colon > 0 && colon <= 24 && reason.find(' ') > colon) {
        if (std::optional<std::string> italian =
                from_tables(std::string_view(reason).substr(colon + 2))) {
            return reason.substr(0, colon + 2) + *italian;
        }
    }
    return reason;
}

}  // namespace pelorin
