#include "src/testo/window_font_check.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "src/base/file_system.h"
#include "src/testo/glyph_outlines.h"

namespace pelorin {

namespace {

// Far above any interface font; the atlas keeps the bytes in memory.
constexpr uint64_t MAX_FONT_BYTES = 64u << 20;

// Letters of the program's texts in every style: a plain one, an accented
// one, the sign of sizes and the punctuation beyond Latin-1 ("…", "–").
constexpr char32_t SAMPLE_LETTERS[] = {U'A', U'à', U'…', U'×', U'–'};

constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// A stretch of the font known to lie within its bytes: the whole file, a
// table or a part of one. Sizes and places are 64-bit, so no sum of two
// 32-bit fields wraps.
struct Stretch {
    const uint8_t* data = nullptr;
    uint64_t size = 0;

    bool holds(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
    // Only after holds() said yes.
    uint32_t u16(uint64_t at) const { return uint32_t(data[at]) << 8 | data[at + 1]; }
    uint32_t u32(uint64_t at) const { return u16(at) << 16 | u16(at + 2); }
    int32_t s16(uint64_t at) const { return int16_t(uint16_t(u16(at))); }
};

// The sum of a table's big-endian words, the last one padded with zeros; the
// font header's is taken with its whole-file adjustment (its third word) as 0.
uint32_t table_sum(const Stretch& table, bool font_header) {
    uint64_t sum = 0;
    for (uint64_t at = 0; at < table.size; at += 4) {
        uint32_t word = 0;
        for (uint64_t i = at; i < at + 4; ++i) {
            word = word << 8 | (i < table.size ? table.data[i] : 0);
        }
        if (!(font_header && at == 8)) {
            sum += word;
        }
    }
    return uint32_t(sum);
}

struct Font {
    uint32_t version = 0;
    std::map<uint32_t, Stretch> tables;  // the first of two with one name, as the atlas takes

    const Stretch* table(uint32_t name, uint64_t min_length) const {
        auto it = tables.find(name);
        return it != tables.end() && it->second.size >= min_length ? &it->second : nullptr;
    }
};

// The tables the directory lists; none when one lies past the bytes' end or
// its checksum is wrong: a damaged disk block or a flipped bit anywhere in a
// table shows there.
std::optional<Font> read_tables(const Stretch& file) {
    if (!file.holds(0, 12)) {
        return std::nullopt;
    }
    Font font;
    font.version = file.u32(0);
    if (font.version != 0x00010000 && font.version != tag("true") && font.version != tag("OTTO")) {
        return std::nullopt;
    }
    const uint64_t count = file.u16(4);
    if (count == 0 || !file.holds(12, 16 * count)) {
        return std::nullopt;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = 12 + 16 * i;
        const uint32_t name = file.u32(entry);
        const uint64_t offset = file.u32(entry + 8);
        const uint64_t length = file.u32(entry + 12);
        if (!file.holds(offset, length)) {
            return std::nullopt;
        }
        const Stretch table{file.data + offset, length};
        if (table_sum(table, name == tag("head")) != file.u32(entry + 4)) {
            return std::nullopt;
        }
        font.tables.emplace(name, table);
    }
    return font;
}

// What the atlas scales and places glyphs by: the font header's units and
// glyph location format, the horizontal header's ascent and descent (the
// atlas divides by their difference) and its count of long metrics, whose
// table must hold them and a side bearing for each glyph beyond them.
bool metrics_usable(const Font& font, uint64_t glyphs) {
    const Stretch* head = font.table(tag("head"), 54);
    const Stretch* hhea = font.table(tag("hhea"), 36);
    const Stretch* hmtx = font.table(tag("hmtx"), 0);
    if (!head || !hhea || !hmtx) {
        return false;
    }
    const uint32_t units = head->u16(18);
    if (head->u32(12) != 0x5F0F3CF5 || units < 16 || units > 16384 || head->u16(50) > 1) {
        return false;
    }
    const uint64_t long_metrics = hhea->u16(34);
    if (hhea->s16(4) - hhea->s16(6) <= 0 || long_metrics == 0) {
        return false;
    }
    const uint64_t bearings = glyphs > long_metrics ? glyphs - long_metrics : 0;
    return hmtx->holds(0, 4 * long_metrics + 2 * bearings);
}

// Every glyph's place in the outlines lies within them, in order, one that
// is not empty holds at least its header (contour count and box), and its
// outline reads within it.
bool locations_usable(const Font& font, uint64_t glyphs, bool long_offsets) {
    const Stretch* loca = font.table(tag("loca"), 0);
    const Stretch* glyf = font.table(tag("glyf"), 0);
    if (!loca || !glyf) {
        return false;
    }
    const uint64_t step = long_offsets ? 4 : 2;
    if (!loca->holds(0, (glyphs + 1) * step)) {
        return false;
    }
    std::vector<uint64_t> starts;
    starts.reserve(glyphs + 1);
    uint64_t previous = 0;
    for (uint64_t g = 0; g <= glyphs; ++g) {
        const uint64_t at = long_offsets ? loca->u32(g * step) : uint64_t(loca->u16(g * step)) * 2;
        if (at > glyf->size || at < previous || (at != previous && at - previous < 10)) {
            return false;
        }
        starts.push_back(at);
        previous = at;
    }
    return outlines_readable(glyf->data, starts);
}

// The character map the atlas reads: the last in the list that is Unicode to
// it (platform 3 encoding 1 or 10, or platform 0); every record within the
// table, as the font parser reads them all.
std::optional<Stretch> atlas_map(const Font& font) {
    const Stretch* cmap = font.table(tag("cmap"), 4);
    if (!cmap) {
        return std::nullopt;
    }
    const uint64_t records = cmap->u16(2);
    if (!cmap->holds(4, 8 * records)) {
        return std::nullopt;
    }
    std::optional<uint64_t> chosen;
    for (uint64_t i = 0; i < records; ++i) {
        const uint64_t record = 4 + 8 * i;
        const uint32_t platform = cmap->u16(record);
        const uint32_t encoding = cmap->u16(record + 2);
        const uint64_t offset = cmap->u32(record + 4);
        if (offset >= cmap->size) {
            return std::nullopt;
        }
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
            chosen = offset;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    return Stretch{cmap->data + *chosen, cmap->size - *chosen};
}

// The map's part up to its own length, when that lies within the table.
std::optional<Stretch> within_length(const Stretch& map, uint64_t length, uint64_t header) {
    if (length < header || length > map.size) {
        return std::nullopt;
    }
    return Stretch{map.data, length};
}

// Format 4: 16-bit codes in segments, found by a binary search that the
// atlas steers with the table's own search figures and ends on the segment
// that closes at 0xFFFF. Its glyph for `code` of segment `i`, as the atlas
// reads it (from the glyph list without the delta); none past the map.
std::optional<uint32_t> segment_glyph(const Stretch& m, uint64_t segments, uint64_t i,
                                      uint32_t code) {
    const uint32_t start = m.u16(16 + 2 * segments + 2 * i);
    const uint32_t delta = m.u16(16 + 4 * segments + 2 * i);
    const uint64_t range_at = 16 + 6 * segments + 2 * i;
    const uint32_t range = m.u16(range_at);
    if (range == 0) {
        return (code + delta) & 0xFFFF;
    }
    const uint64_t at = range_at + range + 2 * uint64_t(code - start);
    if (!m.holds(at, 2)) {
        return std::nullopt;
    }
    return m.u16(at);
}

std::optional<Stretch> segments_of(const Stretch& map) {
    if (!map.holds(0, 14)) {
        return std::nullopt;
    }
    std::optional<Stretch> m = within_length(map, map.u16(2), 14);
    const uint64_t segments = map.u16(6) / 2;
    if (!m || segments == 0 || map.u16(6) % 2 != 0 || !m->holds(0, 16 + 8 * segments)) {
        return std::nullopt;
    }
    uint64_t power = 1, log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    if (map.u16(8) != 2 * power || map.u16(10) != log || map.u16(12) != 2 * (segments - power)) {
        return std::nullopt;
    }
    return m;
}

bool segments_usable(const Stretch& map, uint64_t glyphs) {
    std::optional<Stretch> m = segments_of(map);
    if (!m) {
        return false;
    }
    const uint64_t segments = map.u16(6) / 2;
    int64_t previous_end = -1;
    for (uint64_t i = 0; i < segments; ++i) {
        const uint32_t end = m->u16(14 + 2 * i);
        const uint32_t start = m->u16(16 + 2 * segments + 2 * i);
        if (int64_t(start) <= previous_end || start > end) {
            return false;
        }
        for (uint32_t code = start; code <= end; ++code) {
            const std::optional<uint32_t> glyph = segment_glyph(*m, segments, i, code);
            if (!glyph || *glyph >= glyphs) {
                return false;
            }
        }
        previous_end = end;
    }
    return previous_end == 0xFFFF;
}

// Formats 12 and 13: groups of 32-bit codes, in order for the atlas's
// binary search, each to glyphs there are.
bool groups_usable(const Stretch& map, uint64_t glyphs) {
    if (!map.holds(0, 16)) {
        return false;
    }
    std::optional<Stretch> m = within_length(map, map.u32(4), 16);
    const uint64_t groups = map.u32(12);
    if (!m || !m->holds(16, 12 * groups)) {
        return false;
    }
    const bool one_glyph_a_group = map.u16(0) == 13;
    uint64_t next = 0;
    for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t at = 16 + 12 * g;
        const uint64_t start = m->u32(at), end = m->u32(at + 4), first = m->u32(at + 8);
        if (start < next || end < start ||
            (one_glyph_a_group ? first : first + (end - start)) >= glyphs) {
            return false;
        }
        next = end + 1;
    }
    return true;
}

// Formats 0 and 6: one glyph each for a run of codes.
std::optional<Stretch> run_of(const Stretch& map, uint64_t* first, uint64_t* count) {
    if (map.u16(0) == 0) {
        if (!map.holds(0, 6)) {
            return std::nullopt;
        }
        *first = 0;
        *count = map.u16(2) >= 6 ? map.u16(2) - 6 : 0;
        std::optional<Stretch> m = within_length(map, map.u16(2), 6);
        return m ? std::optional<Stretch>(Stretch{m->data + 6, *count}) : std::nullopt;
    }
    if (!map.holds(0, 10)) {
        return std::nullopt;
    }
    *first = map.u16(6);
    *count = map.u16(8);
    std::optional<Stretch> m = within_length(map, map.u16(2), 10);
    if (!m || !m->holds(10, 2 * *count)) {
        return std::nullopt;
    }
    return Stretch{m->data + 10, 2 * *count};
}

bool run_usable(const Stretch& map, uint64_t glyphs) {
    uint64_t first = 0, count = 0;
    std::optional<Stretch> run = run_of(map, &first, &count);
    if (!run) {
        return false;
    }
    const bool bytes = map.u16(0) == 0;
    for (uint64_t i = 0; i < count; ++i) {
        if ((bytes ? run->data[i] : run->u16(2 * i)) >= glyphs) {
            return false;
        }
    }
    return true;
}

// A format the atlas reads (others stop the program), whose every read lies
// within the map and gives a glyph there is.
bool map_usable(const Stretch& map, uint64_t glyphs) {
    if (!map.holds(0, 2)) {
        return false;
    }
    switch (map.u16(0)) {
        case 0:
        case 6:
            return run_usable(map, glyphs);
        case 4:
            return segments_usable(map, glyphs);
        case 12:
        case 13:
            return groups_usable(map, glyphs);
        default:
            return false;
    }
}

// The glyph the atlas draws for `c`, from a map that map_usable() took; 0
// for none.
uint32_t glyph_of(const Stretch& map, char32_t c) {
    const uint32_t format = map.u16(0);
    if (format == 0 || format == 6) {
        uint64_t first = 0, count = 0;
        const Stretch run = *run_of(map, &first, &count);
        if (c < first || c - first >= count) {
            return 0;
        }
        return format == 0 ? run.data[c - first] : run.u16(2 * (c - first));
    }
    if (format == 4) {
        const Stretch m = *segments_of(map);
        const uint64_t segments = map.u16(6) / 2;
        for (uint64_t i = 0; i < segments && c <= 0xFFFF; ++i) {
            if (c <= m.u16(14 + 2 * i)) {
                const uint32_t start = m.u16(16 + 2 * segments + 2 * i);
                return c < start ? 0 : segment_glyph(m, segments, i, uint32_t(c)).value_or(0);
            }
        }
        return 0;
    }
    for (uint64_t g = 0; g < map.u32(12); ++g) {
        const uint64_t at = 16 + 12 * g;
        if (map.u32(at) <= c && c <= map.u32(at + 4)) {
            return map.u32(at + 8) + (format == 12 ? c - map.u32(at) : 0);
        }
    }
    return 0;
}

// The character map the atlas reads, when all it reads lies within the
// tables and means something: the map, the metrics and, for outlines in
// `glyf`, the glyph locations.
std::optional<Stretch> usable_map(const Stretch& file) {
    const std::optional<Font> font = read_tables(file);
    if (!font) {
        return std::nullopt;
    }
    const Stretch* maxp = font->table(tag("maxp"), 6);
    const uint64_t glyphs = maxp ? maxp->u16(4) : 0;
    if (glyphs == 0 || !metrics_usable(*font, glyphs)) {
        return std::nullopt;
    }
    const std::optional<Stretch> map = atlas_map(*font);
    if (!map || !map_usable(*map, glyphs)) {
        return std::nullopt;
    }
    const bool outlines =
        font->version == tag("OTTO")
            ? font->table(tag("CFF "), 4) != nullptr
            : locations_usable(*font, glyphs, font->table(tag("head"), 54)->u16(50) != 0);
    return outlines ? map : std::nullopt;
}

struct LibraryClose {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceClose {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The parser opens the face and draws ink for the glyph the atlas's `map`
// gives every sample letter.
bool letters_draw(const std::vector<uint8_t>& bytes, const Stretch& map) {
    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) {
        return false;
    }
    std::unique_ptr<FT_LibraryRec_, LibraryClose> library(raw_library);
    FT_Face raw_face = nullptr;
    if (FT_New_Memory_Face(library.get(), bytes.data(), FT_Long(bytes.size()), 0, &raw_face) != 0) {
        return false;
    }
    std::unique_ptr<FT_FaceRec_, FaceClose> face(raw_face);
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face.get(), 0, 16) != 0) {
        return false;
    }
    for (char32_t c : SAMPLE_LETTERS) {
        const uint32_t glyph = glyph_of(map, c);
        if (glyph == 0 ||
            FT_Load_Glyph(face.get(), glyph, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP) != 0) {
            return false;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.buffer == nullptr || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            return false;
        }
        bool ink = false;
        for (unsigned row = 0; row < bitmap.rows && !ink; ++row) {
            const uint8_t* line = bitmap.buffer + size_t(row) * size_t(std::abs(bitmap.pitch));
            ink = std::any_of(line, line + bitmap.width, [](uint8_t v) { return v != 0; });
        }
        if (!ink) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool window_font_usable(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > MAX_FONT_BYTES) {
        return false;
    }
    const std::optional<Stretch> map = usable_map({bytes.data(), bytes.size()});
    return map && letters_draw(bytes, *map);
}

std::optional<std::vector<uint8_t>> read_window_font(const std::filesystem::path& file) {
    std::optional<std::vector<uint8_t>> bytes = read_file_bytes(file, MAX_FONT_BYTES);
    if (!bytes || !window_font_usable(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace pelorin
