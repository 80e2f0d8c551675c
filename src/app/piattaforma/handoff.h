#pragma once

// Files exchanged with the sibling embroidery program: the prepared picture
// with "ritorno.txt" in its "preparate" folder, the instance marker
// "aperto.txt" and the open request "andata.txt" in our own folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "src/base/result.h"

namespace pelorin {

inline constexpr const char* HANDOFF_FOLDER_NAME = "preparate";
inline constexpr const char* HANDOFF_RETURN_FILE = "ritorno.txt";
inline constexpr const char* INSTANCE_MARKER_FILE = "aperto.txt";
inline constexpr const char* OPEN_REQUEST_FILE = "andata.txt";
inline constexpr size_t HANDOFF_BASE_NAME_CHARS = 60;
// Kept in the hand-off folder for good: every send holds its lock.
inline constexpr const char* HANDOFF_LOCK_FILE = ".pelorin-blocco";
// There only while a send places its files, or after one ended half way.
inline constexpr const char* HANDOFF_JOURNAL_FILE = ".pelorin-diario";
// How long a send waits for another one in the same folder.
inline constexpr std::chrono::milliseconds HANDOFF_LOCK_WAIT{5000};
inline constexpr const char* HANDOFF_BUSY_TEXT =
    "Un altro invio a Nodaria non finisce: riprova tra poco.";

// The sibling's "preparate" folder (config_dir("Nodaria", "nodaria")/preparate).
std::filesystem::path sibling_handoff_folder();

// Letters and digits (Unicode) and "-" stay; every other character is "_".
std::string sanitize_file_name(const std::string& name);
// The prepared files' base name for a document name.
std::string handoff_base_name(const std::string& name);
// pagina 0, 1, 2 → "auto", "disegno", "leggero"; larger values count as 2.
std::string handoff_return_text(const std::filesystem::path& file, const std::filesystem::path& png,
                                uint8_t pagina);

// Writes "{base}_preparata.png", the SVG when given (else removes an older
// one), and "ritorno.txt" last, as one: at every moment "ritorno.txt"
// announces the previous send whole or this one whole, or nothing while
// the files change; the PNG and SVG names are each replaced in one step.
// Returns the path announced as "file". An older SVG that may not be
// replaced or removed (read-only, a folder) stops it before anything
// changes; after any failure before "ritorno.txt" takes its name the
// previous hand-off is back, or, when an older file cannot go back, the
// error says where it is kept and no "ritorno.txt" announces files that
// are not there. One send at a time holds the folder, and first finishes
// whatever an ended send left there; a journal there that it may not act on
// it sets aside whole and stops, saying where.
Result<std::filesystem::path> send_to_sibling(const std::filesystem::path& folder,
                                              const std::string& name, const RgbaImage& image,
                                              const std::optional<std::string>& svg,
                                              uint8_t pagina);

// The names a send writes in the hand-off folder.
bool is_handoff_name(const std::string& name);
// At start: when a send that ended left something in the folder, and no
// other send holds it now, that send is finished and its temporary files
// go; a journal that cannot be used stays for the next send.
void tidy_handoff_folder(const std::filesystem::path& folder);

std::string instance_marker_text(int64_t seconds_since_epoch, int64_t pid);
// Both ignore every failure.
void write_instance_marker(const std::filesystem::path& folder);
void remove_instance_marker(const std::filesystem::path& folder);
void write_instance_marker();
void remove_instance_marker();

struct IncomingRequest {
    enum class Kind { None, NoFile, File };
    Kind kind = Kind::None;
    std::string path;  // with Kind::File
};
// Takes (and deletes) "andata.txt": each request is seen once, and one that
// cannot be deleted is not taken.
IncomingRequest take_incoming_request(const std::filesystem::path& folder);
IncomingRequest take_incoming_request();

}  // namespace pelorin
