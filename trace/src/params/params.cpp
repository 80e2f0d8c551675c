/*
 * Turns user text into trace parameters and maps the sliders onto curve-fitting settings. Preset
 * ids and hex colours are first trimmed of Unicode white space by a small UTF-8 decoder. Preset
 * ids are then looked up in a fixed table, and colours are parsed two digits per channel. No
 * function keeps state between calls.
 */
#include "trace/src/params/params.h"

#include <algorithm>
#include <cmath>

namespace trace {

namespace {

// One preset, with fields in the order of the initialisers in PRESET_ROWS, so a new field must go
// at the same position in every row.
struct PresetRow {
    const char* id;
    uint8_t mode;
    uint32_t colors;
    uint32_t noise;
    double paths;
    double corners;
    double quant_level;
    uint8_t threshold;
    bool photo;
    bool skip_color;
    bool snap_shapes;
    bool fills;
    bool strokes;
    uint8_t palette_kind;
};

// Ids are lower case because preset_params lowercases its key, and the first equal id wins. mode
// follows TraceMode, and palette_kind uses 0 for a fixed count and 2 for automatic.
constexpr PresetRow PRESET_ROWS[] = {
    {"default", 0, 6, 25, 50, 75, 50, 128, false, false, false, true, false, 0},
    {"flat logo", 3, 8, 6, 60, 50, 50, 128, false, false, true, true, false, 0},
    {"shades of gray", 1, 8, 10, 60, 50, 50, 128, true, false, false, true, false, 0},
    {"outline", 0, 6, 10, 80, 70, 50, 128, false, true, false, false, true, 0},
    {"3 colors", 2, 3, 20, 60, 60, 50, 128, false, false, false, true, false, 0},
    {"6 colors", 2, 6, 16, 65, 60, 50, 128, false, false, false, true, false, 0},
    {"16 colors", 2, 16, 10, 70, 55, 50, 128, false, false, false, true, false, 0},
    {"auto color", 2, 6, 16, 65, 60, 85, 128, false, false, false, true, false, 2},
    {"line art", 0, 6, 10, 80, 70, 50, 128, false, true, false, true, false, 0},
    {"silhouettes", 0, 6, 30, 40, 60, 50, 200, false, true, false, true, false, 0},
    {"sketched art", 0, 6, 100, 50, 50, 50, 150, false, true, false, true, false, 0},
    {"technical drawing", 0, 6, 4, 95, 90, 50, 128, false, true, true, true, false, 0},
    {"low fidelity photo", 2, 20, 12, 60, 50, 50, 128, true, false, false, true, false, 0},
    {"high fidelity photo", 2, 64, 4, 90, 25, 50, 128, true, false, false, true, false, 0},
    {"black and white logo", 0, 6, 8, 95, 80, 50, 128, false, true, true, true, false, 0},
};

// Decodes one UTF-8 code point at `i` (advancing it); invalid bytes count as
// themselves so that they are never white space.
char32_t decode_at(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4, and any
    // other byte stands alone.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string is read as its lone lead byte.
    if (i + len > s.size()) {
        len = 1;
    }
    // For example, 0xC3 0xA9 keeps 0x03 from the lead byte, then (0x03 << 6) | 0x29 gives 0xE9.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        // A byte that isn't 10xxxxxx ends the sequence early, and only the lead byte is consumed,
        // so the next call starts at the byte that broke it.
        if ((cc & 0xC0) != 0x80) {
            len = 1;
            cp = c;
            break;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view s) {
    // leading
    size_t start = 0;
    while (start < s.size()) {
        size_t next = start;
        if (!is_unicode_space(decode_at(s, next))) {
            break;
        }
        start = next;
    }
    s.remove_prefix(start);
    // trailing: walk forward remembering where the last non-space ended
    size_t end = 0;
    // end is just past the last non-space code point, so "a " gives 1 and an all-space string
    // gives 0, which trims to empty.
    for (size_t i = 0; i < s.size();) {
        char32_t c = decode_at(s, i);
        if (!is_unicode_space(c)) {
            end = i;
        }
    }
    return s.substr(0, end);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<TraceParams> preset_params(std::string_view id) {
    std::string_view s = trim_unicode_space(id);
    // Any number of brackets come off after trimming, so "[[Flat Logo]]" becomes "flat logo", but
    // space inside the brackets stays.
    while (!s.empty() && s.front() == '[') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ']') {
        s.remove_suffix(1);
    }
    std::string key(s);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const PresetRow& row : PRESET_ROWS) {
        if (key == row.id) {
            // Fields the table lacks, such as name, stroke_limit and the palette lists, keep the
            // TraceParams defaults.
            TraceParams p;
            p.mode = row.mode;
            p.colors = row.colors;
            p.noise = row.noise;
            p.paths = row.paths;
            p.corners = row.corners;
            p.quant_level = row.quant_level;
            p.threshold = row.threshold;
            p.photo = row.photo;
            p.skip_color = row.skip_color;
            p.snap_shapes = row.snap_shapes;
            p.fills = row.fills;
            p.strokes = row.strokes;
            p.palette_kind = row.palette_kind;
            return p;
        }
    }
    return std::nullopt;
}

std::optional<Rgb> parse_hex_color(std::string_view text) {
    std::string_view s = trim_unicode_space(text);
    while (!s.empty() && s.front() == '#') {
        s.remove_prefix(1);
    }
    if (s.size() != 6) {
        return std::nullopt;
    }
    Rgb rgb{};
    for (int k = 0; k < 3; ++k) {
        int hi = hex_value(s[2 * k]);
        int lo = hex_value(s[2 * k + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "#1A2b3C" gives 26, 43, 60, in either letter case; anything other than six hex digits is
        // refused.
        rgb[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return rgb;
}

FitSettings fit_settings(const TraceParams& params) {
    FitSettings fs;
    // A non-finite slider falls back to its TraceParams default, 75 or 50.
    double c = std::isfinite(params.corners) ? std::clamp(params.corners / 100.0, 0.0, 1.0) : 0.75;
    // corners 0 gives 90 degrees and 100 gives 35, while the default 75 gives 48.75, the
    // FitSettings default.
    fs.soft_corner_angle = 90.0 - 55.0 * c;
    double p = std::isfinite(params.paths) ? std::clamp(params.paths / 100.0, 0.0, 1.0) : 0.5;
    // paths 0 gives 0.78 and 100 gives 0.08, while 50 gives 0.5^1.5 × 0.7 + 0.08 ≈ 0.3275, the
    // FitSettings default.
    fs.fit_tolerance = std::pow(1.0 - p, 1.5) * 0.7 + 0.08;
    // snap_shapes loosens the line and circle tolerances and turns on arc and axis snapping, while
    // line snapping stays on either way.
    fs.line_tolerance = params.snap_shapes ? 0.5 : 0.2;
    fs.circle_tolerance = params.snap_shapes ? 0.3 : 0.15;
    fs.snap_lines = true;
    fs.snap_arcs = params.snap_shapes;
    fs.snap_axes = params.snap_shapes;
    return fs;
}

}  // namespace trace
