/*
 * Finds font faces in folders and loads them for text, using FreeType over file bytes held in
 * memory. scan_folder walks folders depth-first up to a depth limit and remembers each folder's
 * identity so it is not read again without need. It passes each file with a font extension to
 * add_faces, which opens every face of the file and keeps those with a Unicode map, a glyph for
 * 'a' and a family name. font_scan_job builds the sorted, deduplicated list and stores it in a
 * shared slot under its mutex. load_font_face later reopens one chosen face and keeps its bytes
 * alive alongside it.
 */
#include "src/testo/font_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "src/base/file_system.h"
#include "src/base/text_utf8.h"
#include "src/testo/face_parts.h"
#include "src/testo/unicode_lower.h"

#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

namespace pelorin {

namespace fs = std::filesystem;

// Defined here, where FaceParts is a complete type, because the unique_ptr that holds it must be
// able to destroy it.
LoadedFace::LoadedFace(std::unique_ptr<FaceParts> p) : parts(std::move(p)) {}
LoadedFace::LoadedFace(LoadedFace&&) noexcept = default;
LoadedFace& LoadedFace::operator=(LoadedFace&&) noexcept = default;
LoadedFace::~LoadedFace() = default;

namespace {

// Reads big-endian, as sfnt tables store their numbers; the caller must make sure the bytes are
// there.
uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t read_u32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool starts_with_tag(const std::vector<uint8_t>& bytes, const char* tag) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// Plain font files the parser is asked about; anything else (compressed or
// wrapped formats, bitmap fonts) is no font here.
bool has_sfnt_magic(const std::vector<uint8_t>& bytes) {
    static const uint8_t TRUE_TYPE[4] = {0, 1, 0, 0};
    return (bytes.size() >= 4 && std::memcmp(bytes.data(), TRUE_TYPE, 4) == 0) ||
           starts_with_tag(bytes, "OTTO") || starts_with_tag(bytes, "true") ||
           starts_with_tag(bytes, "typ1");
}

// UTF-16 big-endian to UTF-8; none for an odd length or a lone surrogate.
std::optional<std::string> decode_utf16_be(const uint8_t* p, size_t length) {
    if (length % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < length; i += 2) {
        char32_t u = read_u16(p + i);
        // A high surrogate must be followed by a low one, and the pair makes one code point. For
        // example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 4 > length) {
                return std::nullopt;
            }
            char32_t low = read_u16(p + i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half, which the loop's own step would otherwise read as a lone
            // surrogate.
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, u);
    }
    return out;
}

struct FaceNames {
    std::optional<std::string> family;
    std::string style;
};

// Family and style from the name table, walked in table order. Only Unicode
// and Windows Unicode/symbol records count; the walk stops at the first
// record that is out of range, as a damaged table gives nothing reliable
// after it.
FaceNames read_face_names(FT_Face face) {
    FaceNames names;
    FT_ULong length = 0;
    const FT_ULong tag = FT_MAKE_TAG('n', 'a', 'm', 'e');
    // The first call only asks for the table's length; anything shorter than the 6-byte header
    // means no names.
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length < 6) {
        return names;
    }
    std::vector<uint8_t> table(length);
    // The second call fills the buffer; a length that has changed counts as failure.
    if (FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0 || length != table.size()) {
        return names;
    }
    // The record count is at offset 2 and the string storage offset at 4; records of 12 bytes
    // follow from offset 6.
    const size_t count = read_u16(&table[2]);
    const size_t storage = read_u16(&table[4]);
    std::optional<std::string> typographic_family, family, typographic_style, style;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + 12 * i;
        if (at + 12 > table.size()) {
            break;
        }
        const uint8_t* rec = &table[at];
        const uint16_t platform = read_u16(rec);
        const uint16_t encoding = read_u16(rec + 2);
        const uint16_t name_id = read_u16(rec + 6);
        const size_t str_length = read_u16(rec + 8);
        const size_t str_offset = read_u16(rec + 10);
        if (platform > 4 || storage + str_offset + str_length > table.size()) {
            break;
        }
        // These are the records decoded as UTF-16 big-endian below; others are skipped, not
        // treated as damage.
        if (!(platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1)))) {
            continue;
        }
        if (name_id != 1 && name_id != 2 && name_id != 16 && name_id != 17) {
            continue;
        }
        auto text = decode_utf16_be(&table[storage + str_offset], str_length);
        if (!text) {
            continue;
        }
        // The typographic names, ids 16 and 17, take the last decodable record; the plain family
        // and style, ids 1 and 2, take the first.
        switch (name_id) {
            case 16:
                typographic_family = std::move(text);
                break;
            case 1:
                if (!family) {
                    family = std::move(text);
                }
                break;
            case 17:
                typographic_style = std::move(text);
                break;
            default:
                if (!style) {
                    style = std::move(text);
                }
                break;
        }
    }
    // Typographic names win over plain ones; a face with no family of either kind is dropped by
    // add_faces.
    names.family = typographic_family ? typographic_family : family;
    names.style = typographic_style ? *typographic_style : style.value_or("");
    return names;
}

// The extension is lowercased before the check, so FONT.TTF counts; a name whose only dot is its
// first character, such as .ttf, does not.
bool is_font_extension(const std::string& file_name) {
    const size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    const std::string ext = ascii_lower(file_name.substr(dot + 1));
    if (!is_valid_utf8(ext)) {
        return false;
    }
    return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "otc";
}

// State for one walk: the FreeType library, the list being filled and the folders already read.
struct Scan {
    FT_Library library;
    std::vector<FontEntry>& list;
    // Shallowest depth each folder was read at: a folder reached again no
    // deeper than before has nothing new to give.
    std::map<FileIdentity, unsigned> visited;
};

void add_faces(FT_Library library, const fs::path& path, const std::vector<uint8_t>& bytes,
               std::vector<FontEntry>& list) {
    // A collection declares its face count; any other file counts as one face and is kept only if
    // it starts with an sfnt tag.
    const uint32_t count = declared_face_count(bytes);
    if (count == 0 || (!starts_with_tag(bytes, "ttcf") && !has_sfnt_magic(bytes))) {
        return;
    }
    for (uint32_t n = 0; n < count; ++n) {
        FreeTypeFace face = open_face(library, bytes, n);
        if (!face || face->num_charmaps <= 0) {
            continue;
        }
        // Faces that cannot give a plain 'a' through a Unicode map are left out.
        if (glyph_for(face.get(), unicode_map_indices(face.get()), U'a') == 0) {
            continue;
        }
        FaceNames names = read_face_names(face.get());
        if (!names.family) {
            continue;
        }
        std::string style = italian_style(std::move(names.style));
        // For example, family Serif with style Bold Italic becomes Serif Grassetto Corsivo; a
        // Regular style becomes empty, leaving the family alone.
        std::string name = style.empty() ? *names.family : *names.family + " " + style;
        // n is the face's index in its file, which load_font_face uses later to reopen it.
        list.push_back(FontEntry{std::move(name), path, n});
    }
}

void scan_folder(Scan& scan, const fs::path& folder, unsigned depth) {
    // Depth starts at 0 for each root, so folders at depth MAX_FONT_FOLDER_DEPTH or deeper are not
    // read.
    if (depth >= MAX_FONT_FOLDER_DEPTH) {
        return;
    }
    if (file_kind(folder) != FileKind::Folder) {
        return;
    }
    const std::optional<FileIdentity> id = file_identity(folder);
    if (!id) {
        return;
    }
    auto seen = scan.visited.find(*id);
    // A folder seen before at the same or a shallower depth is skipped. One reached shallower than
    // before is read again, since more of its subfolders now fall within the depth limit.
    if (seen != scan.visited.end() && seen->second <= depth) {
        return;
    }
    scan.visited[*id] = depth;

    const std::optional<std::vector<std::string>> names = folder_names(folder);
    if (!names) {
        return;
    }
    for (const std::string& name : *names) {
        const fs::path p = folder / path_from_text(name);
        const FileKind kind = file_kind(p);
        if (kind == FileKind::Missing) {
            continue;  // a dangling link or an entry gone meanwhile
        }
        // Folders are walked before any extension check, so a folder named like a font is still
        // searched.
        if (kind == FileKind::Folder) {
            scan_folder(scan, p, depth + 1);
            continue;
        }
        if (!is_font_extension(name)) {
            continue;
        }
        // A file that cannot be read is skipped.
        auto bytes = read_font_file(p);
        if (bytes) {
            add_faces(scan.library, p, *bytes, scan.list);
        }
    }
}

}  // namespace

FreeTypeLibrary open_freetype() {
    FT_Library lib = nullptr;
    // A failed init gives a null library, which every caller checks.
    if (FT_Init_FreeType(&lib) != 0) {
        return nullptr;
    }
    return FreeTypeLibrary(lib);
}

FreeTypeFace open_face(FT_Library library, const std::vector<uint8_t>& bytes, uint32_t index) {
    // The index must fit FreeType's 16-bit face number and the size must fit FT_Long, so the casts
    // below keep their values.
    if (library == nullptr || bytes.empty() || index > 0xFFFF ||
        bytes.size() > static_cast<size_t>(std::numeric_limits<FT_Long>::max())) {
        return nullptr;
    }
    // Only the two outline drivers, so nothing tries to unpack a hostile file
    // as some compressed bitmap format.
    for (const char* driver : {"truetype", "cff"}) {
        FT_Module module = FT_Get_Module(library, driver);
        if (module == nullptr) {
            continue;
        }
        FT_Open_Args args{};
        // FT_OPEN_DRIVER restricts the attempt to this one driver, and with FT_OPEN_MEMORY the
        // face reads bytes in place, so they must outlive it.
        args.flags = FT_OPEN_MEMORY | FT_OPEN_DRIVER;
        args.memory_base = bytes.data();
        args.memory_size = static_cast<FT_Long>(bytes.size());
        args.driver = module;
        FT_Face face = nullptr;
        if (FT_Open_Face(library, &args, static_cast<FT_Long>(index), &face) == 0) {
            // A face that opens but is not sfnt-based is closed, and the next driver is tried.
            if (FT_IS_SFNT(face)) {
                return FreeTypeFace(face);
            }
            FT_Done_Face(face);
        }
    }
    return nullptr;
}

std::vector<int> unicode_map_indices(FT_Face face) {
    std::vector<int> maps;
    for (int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap map = face->charmaps[i];
        const FT_Long format = FT_Get_CMap_Format(map);
        // A negative format is a map the parser made up, not one in the file.
        if (format < 0 || format == 14) {
            continue;
        }
        // Platform 0, Windows encoding 1, and Windows encoding 10 in formats 12 or 13 count as
        // Unicode. Format 14 holds only variation sequences and is skipped above.
        const bool unicode =
            map->platform_id == 0 || (map->platform_id == 3 && map->encoding_id == 1) ||
            (map->platform_id == 3 && map->encoding_id == 10 && (format == 12 || format == 13));
        if (unicode) {
            maps.push_back(i);
        }
    }
    return maps;
}

uint32_t glyph_for(FT_Face face, const std::vector<int>& maps, char32_t c) {
    for (int i : maps) {
        // FT_Set_Charmap changes the face's active map, so the face is left on the last map tried.
        if (FT_Set_Charmap(face, face->charmaps[i]) != 0) {
            continue;
        }
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (glyph != 0) {
            return glyph;
        }
    }
    return 0;
}

uint32_t declared_face_count(const std::vector<uint8_t>& bytes) {
    // A collection header keeps its face count at offset 8. The count is clamped to
    // MAX_COLLECTION_FACES so that a huge declared count cannot drive that many open attempts.
    if (bytes.size() >= 12 && starts_with_tag(bytes, "ttcf")) {
        return std::min(read_u32(&bytes[8]), MAX_COLLECTION_FACES);
    }
    return 1;
}

std::string italian_style(std::string style) {
    static const std::array<std::pair<std::string_view, std::string_view>, 8> WORDS = {{
        {"Bold", "Grassetto"},
        {"Italic", "Corsivo"},
        {"Oblique", "Inclinato"},
        {"Regular", ""},
        {"Light", "Leggero"},
        {"Medium", "Medio"},
        {"Black", "Nero"},
        {"Thin", "Sottile"},
    }};
    // Each English word is replaced wherever it occurs, even inside a longer word, so SemiBold
    // becomes SemiGrassetto; Regular is removed.
    for (const auto& [english, italian] : WORDS) {
        std::string out;
        size_t from = 0;
        for (size_t at = style.find(english); at != std::string::npos;
             at = style.find(english, from)) {
            out.append(style, from, at - from);
            out.append(italian);
            from = at + english.size();
        }
        out.append(style, from, std::string::npos);
        style = std::move(out);
    }
    std::string joined;
    std::vector<char32_t> word;
    auto flush = [&] {
        if (!word.empty()) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += encode_utf8(word);
            word.clear();
        }
    };
    // Runs of whitespace become single spaces and the ends are trimmed, so Regular Italic becomes
    // " Corsivo" and then Corsivo.
    for (char32_t c : decode_utf8(style)) {
        if (is_unicode_white_space(c)) {
            flush();
        } else {
            word.push_back(c);
        }
    }
    flush();
    return joined;
}

std::vector<FontEntry> font_list_from_folders(const std::vector<fs::path>& roots) {
    std::vector<FontEntry> list;
    FreeTypeLibrary library = open_freetype();
    if (library) {
        // One Scan, and so one visited map, covers all roots: a folder under two roots is read
        // again only if it is reached shallower the second time.
        Scan scan{library.get(), list, {}};
        for (const fs::path& root : roots) {
            scan_folder(scan, root, 0);
        }
    }
    // Sorted first, because dedup_fonts_by_name removes only neighbours.
    sort_fonts(list);
    dedup_fonts_by_name(list);
    return list;
}

void scan_font_folder(const fs::path& folder, unsigned depth, std::vector<FontEntry>& list) {
    FreeTypeLibrary library = open_freetype();
    if (library) {
        // A fresh visited map for each call, so folders read by earlier calls are read again.
        Scan scan{library.get(), list, {}};
        scan_folder(scan, folder, depth);
    }
}

void add_font_file_faces(const fs::path& path, const std::vector<uint8_t>& bytes,
                         std::vector<FontEntry>& list) {
    FreeTypeLibrary library = open_freetype();
    if (library) {
        add_faces(library.get(), path, bytes, list);
    }
}

void font_scan_job(std::shared_ptr<FontListSlot> slot, const std::vector<fs::path>& roots) {
    if (!slot) {
        return;
    }
    try {
        // The list is built without the lock, which is taken only to store the result.
        std::vector<FontEntry> list = font_list_from_folders(roots);
        std::lock_guard lock(slot->mutex);
        slot->fonts = std::move(list);
    } catch (...) {
        // Out of memory or the like: an empty list still ends the waiting.
        try {
            std::lock_guard lock(slot->mutex);
            if (!slot->fonts) {
                slot->fonts.emplace();
            }
        } catch (...) {
        }
    }
    // Drops this job's share of the slot before returning.
    slot.reset();
}

std::optional<std::vector<FontEntry>> read_font_list(const FontListSlot& slot) {
    std::lock_guard lock(slot.mutex);
    // Returns a copy made under the lock, so the caller can use it while the job may still write.
    return slot.fonts;
}

std::optional<std::vector<uint8_t>> read_font_file(const fs::path& path) {
    return read_file_bytes(path, MAX_FONT_FILE_BYTES);
}

std::optional<LoadedFace> load_font_face(const FontEntry& entry) {
    auto bytes = read_font_file(entry.path);
    if (!bytes) {
        return std::nullopt;
    }
    // The bytes are moved into FaceParts before open_face, so the face points at the buffer that
    // will live as long as it does.
    auto parts = std::make_unique<FaceParts>();
    parts->bytes = std::move(*bytes);
    parts->library = open_freetype();
    if (!parts->library) {
        return std::nullopt;
    }
    // entry.index is the face number that add_faces stored.
    parts->face = open_face(parts->library.get(), parts->bytes, entry.index);
    if (!parts->face) {
        return std::nullopt;
    }
    parts->unicode_maps = unicode_map_indices(parts->face.get());
    return LoadedFace(std::move(parts));
}

}  // namespace pelorin
