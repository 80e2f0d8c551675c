#include "src/testo/window_font_check.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "src/base/file_system.h"

namespace pelorin {

namespace {

// Far above any interface font; the atlas keeps the bytes in memory.
constexpr uint64_t MAX_FONT_BYTES = 64u << 20;

// Letters of the program's texts in every style: a plain one, an accented
// one, the sign of sizes and the punctuation beyond Latin-1 ("…", "–").
constexpr char32_t SAMPLE_LETTERS[] = {U'A', U'à', U'…', U'×', U'–'};

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

struct Table {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// What the atlas's rasteriser reads without checking against the bytes' end:
// the table directory, the tables it looks up, the character map records, the
// metrics and the glyph locations.
bool tables_within(const std::vector<uint8_t>& b) {
    if (b.size() < 12) {
        return false;
    }
    const uint32_t version = be32(b.data());
    if (version != 0x00010000 && version != tag("true") && version != tag("OTTO")) {
        return false;
    }
    const uint32_t count = be16(b.data() + 4);
    if (count == 0 || 12 + 16 * uint64_t(count) > b.size()) {
        return false;
    }
    std::map<uint32_t, Table> tables;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = b.data() + 12 + 16 * i;
        const Table t{be32(entry + 8), be32(entry + 12)};
        if (uint64_t(t.offset) + t.length > b.size()) {
            return false;
        }
        tables.emplace(be32(entry), t);
    }
    auto table = [&](uint32_t name, uint32_t min_length) -> const Table* {
        auto it = tables.find(name);
        return it != tables.end() && it->second.length >= min_length ? &it->second : nullptr;
    };
    const Table* head = table(tag("head"), 54);
    const Table* hhea = table(tag("hhea"), 36);
    const Table* maxp = table(tag("maxp"), 6);
    const Table* hmtx = table(tag("hmtx"), 0);
    const Table* cmap = table(tag("cmap"), 4);
    if (!cmap || !head || !hhea || !maxp || !hmtx) {
        return false;
    }
    const uint32_t maps = be16(b.data() + cmap->offset + 2);
    if (4 + 8 * uint64_t(maps) > cmap->length) {
        return false;
    }
    for (uint32_t i = 0; i < maps; ++i) {
        if (be32(b.data() + cmap->offset + 4 + 8 * i + 4) >= cmap->length) {
            return false;
        }
    }
    if (uint64_t(be16(b.data() + hhea->offset + 34)) * 4 > hmtx->length) {
        return false;
    }
    if (version == tag("OTTO")) {
        return table(tag("CFF "), 4) != nullptr;
    }
    const Table* loca = table(tag("loca"), 0);
    const Table* glyf = table(tag("glyf"), 0);
    if (!loca || !glyf) {
        return false;
    }
    const bool long_offsets = be16(b.data() + head->offset + 50) != 0;
    const uint64_t glyphs = be16(b.data() + maxp->offset + 4);
    if ((glyphs + 1) * (long_offsets ? 4 : 2) > loca->length) {
        return false;
    }
    for (uint64_t g = 0; g <= glyphs; ++g) {
        const uint8_t* p = b.data() + loca->offset + g * (long_offsets ? 4 : 2);
        const uint64_t at = long_offsets ? be32(p) : uint64_t(be16(p)) * 2;
        if (at > glyf->length) {
            return false;
        }
    }
    return true;
}

struct LibraryClose {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceClose {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The parser opens the face and draws ink for every sample letter.
bool letters_draw(const std::vector<uint8_t>& bytes) {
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
    if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face) ||
        FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(face.get(), 0, 16) != 0) {
        return false;
    }
    for (char32_t c : SAMPLE_LETTERS) {
        const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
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
    return bytes.size() <= MAX_FONT_BYTES && tables_within(bytes) && letters_draw(bytes);
}

std::optional<std::vector<uint8_t>> read_window_font(const std::filesystem::path& file) {
    std::optional<std::vector<uint8_t>> bytes = read_file_bytes(file, MAX_FONT_BYTES);
    if (!bytes || !window_font_usable(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace pelorin
