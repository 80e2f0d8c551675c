#pragma once

// Font discovery: the installed faces the text tool can write with. One scan
// runs on a detached thread at start and hands its list over once through a
// shared slot; the main thread polls the slot and never waits for the scan.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// One installed face.
struct FontEntry {
    std::string name;  // family with Italian style words; key of order and the saved choice
    std::filesystem::path path;
    uint32_t index = 0;  // face number inside the file (0 for a single-face file)

    bool operator==(const FontEntry&) const = default;
};

// Filled once by the scan thread with the whole list, read under the lock.
struct FontListSlot {
    mutable std::mutex mutex;
    std::optional<std::vector<FontEntry>> fonts;
};

// The parsed face in use by the text tool. Owns the font file's bytes and
// the parser state over them; moving it keeps both together.
struct FaceParts;
struct LoadedFace {
    explicit LoadedFace(std::unique_ptr<FaceParts> p);
    LoadedFace(LoadedFace&&) noexcept;
    LoadedFace& operator=(LoadedFace&&) noexcept;
    ~LoadedFace();

    std::unique_ptr<FaceParts> parts;
};

// Faces beyond this many in one collection are not listed.
inline constexpr uint32_t MAX_COLLECTION_FACES = 16;
// Folders this many levels below a root are not read.
inline constexpr unsigned MAX_FONT_FOLDER_DEPTH = 7;

// Scans the root folders, each at depth 0 in order, and returns the sorted,
// de-duplicated list, possibly empty. Never fails.
std::vector<FontEntry> font_list_from_folders(const std::vector<std::filesystem::path>& roots);

// Appends one entry per usable face in `folder` and below it. Each folder is
// read once, reached by whatever links, so linked loops end.
void scan_font_folder(const std::filesystem::path& folder, unsigned depth,
                      std::vector<FontEntry>& list);

// Appends the usable faces of one font file's bytes.
void add_font_file_faces(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                         std::vector<FontEntry>& list);

// Faces a file declares: the collection count (at most 16) or 1.
uint32_t declared_face_count(const std::vector<uint8_t>& bytes);

// The style text with its English words in Italian, white space collapsed.
std::string italian_style(std::string style);

// Stable sort by Unicode lower-case name, compared code point by code point.
void sort_fonts(std::vector<FontEntry>& list);
// Drops every entry whose name equals the one just before it, byte for byte.
void dedup_fonts_by_name(std::vector<FontEntry>& list);

// Body of the font thread: scans `roots` (the system's font folders), fills
// the slot, lets go of it.
void font_scan_job(std::shared_ptr<FontListSlot> slot,
                   const std::vector<std::filesystem::path>& roots);

// A copy of the list once the scan has finished, none while it runs.
std::optional<std::vector<FontEntry>> read_font_list(const FontListSlot& slot);

// Reads the entry's file whole and parses its face; none when the file
// cannot be read or the face does not parse.
std::optional<LoadedFace> load_font_face(const FontEntry& entry);

// No real font comes near this; a larger file is not read at all.
inline constexpr uint64_t MAX_FONT_FILE_BYTES = uint64_t{1} << 30;

// Whole file into memory: regular files only (never a pipe or a device that
// would block or run forever), none above MAX_FONT_FILE_BYTES.
std::optional<std::vector<uint8_t>> read_font_file(const std::filesystem::path& path);

}  // namespace pelorin
