// documento: the open document and its history, the application state that owns it, and the jobs
// that work off the main thread.
#pragma once

// The open image with its undo and redo history, the actions that may wait
// behind the unsaved-changes question, and the document's save paths.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/base/result.h"
#include "src/formati/formati.h"

namespace pelorin {

struct AppState;

struct HistoryEntry {
    RgbaImage image;  // a full copy
    std::string description;
};

struct Document {
    RgbaImage image;
    std::string name;
    std::vector<HistoryEntry> undo;  // oldest first
    std::vector<HistoryEntry> redo;  // newest last
    std::optional<std::filesystem::path> path;
    uint64_t revision = 1;  // never 0
    bool modified = false;
};

// A pasted picture waiting to be fixed (Enter) or dropped (Esc).
struct FloatingPiece {
    RgbaImage image;
    std::pair<float, float> position;  // top-left corner in image pixels
};

namespace document_action {
struct Open {
    std::string path;
};
struct NewImage {};
struct CloseImage {};
}  // namespace document_action
using DocumentAction =
    std::variant<document_action::Open, document_action::NewImage, document_action::CloseImage>;

inline constexpr const char* NEW_DOCUMENT_NAME = "nuova immagine";
inline constexpr size_t MAX_UNDO_ENTRIES = 40;
// Undo entries beyond the newest two stay while their images add up to no more.
inline constexpr uint64_t MAX_UNDO_BYTES = 629'145'600;  // 600 MiB
inline constexpr uint32_t MAX_NEW_IMAGE_SIDE = 20000;

Document new_document(RgbaImage image, std::optional<std::filesystem::path> path);
void set_document(AppState& state, Document document);
void new_blank_document(AppState& state);
void apply_document_action(AppState& state, DocumentAction action);

// How many of the undo entries stay, given their byte sizes oldest first.
size_t kept_undo_count(const std::vector<uint64_t>& sizes_oldest_first);

void push_history(AppState& state, RgbaImage image, const std::string& description);
void undo(AppState& state);
void redo(AppState& state);

// The extension a document saved in place is written with ("png" when its
// name has none); "jpeg" and "jfif" give "jpg", "tiff" gives "tif".
std::string save_in_place_extension(const std::filesystem::path& path);

void save_document(AppState& state);
void save_as_dialog(AppState& state);
void save_to_path(AppState& state, const std::filesystem::path& path, const SaveOptions& options);

}  // namespace pelorin
