#pragma once

// What a loaded face holds, for the font code only: the parser's library and
// face over the file's bytes, and the character maps that map Unicode.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/testo/font_scan.h"

namespace pelorin {

struct FreeTypeLibraryClose {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FreeTypeFaceClose {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeLibraryClose>;
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, FreeTypeFaceClose>;

// Members in this order so the face goes before its library and its bytes.
struct FaceParts {
    std::vector<uint8_t> bytes;
    FreeTypeLibrary library;
    FreeTypeFace face;
    std::vector<int> unicode_maps;  // indices into face->charmaps, in table order
};

FreeTypeLibrary open_freetype();

// Parses face `index` of `bytes` (which must outlive the face); none when
// the parser refuses it.
FreeTypeFace open_face(FT_Library library, const std::vector<uint8_t>& bytes, uint32_t index);

// The character maps of the face that map Unicode, in table order.
std::vector<int> unicode_map_indices(FT_Face face);

// The glyph of `c` in the first of `maps` that maps it; 0 when none does.
uint32_t glyph_for(FT_Face face, const std::vector<int>& maps, char32_t c);

}  // namespace pelorin
