#pragma once

// The program's whole interactive state. Only the main thread touches it;
// jobs get copies and answer by message, and the few shared cells below are
// reference-counted and locked.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/app/documento/chooser_types.h"
#include "src/app/documento/display_copy.h"
#include "src/app/documento/document.h"
#include "src/app/documento/font_entry.h"
#include "src/app/documento/jobs.h"
#include "src/app/documento/page.h"
#include "src/app/documento/tool.h"
#include "src/app/documento/vector_options.h"
#include "src/app/piattaforma/clipboard.h"
#include "src/app/piattaforma/frame.h"
#include "src/app/piattaforma/settings.h"
#include "src/base/result.h"
#include "src/base/version.h"
#include "src/formati/formati.h"
#include "src/ops/retouch.h"
#include "trace/src/params/records.h"

namespace pelorin {

using Rgba8 = std::array<uint8_t, 4>;

inline constexpr const char* READY_TEXT = "Pronto. Apri un'immagine (o trascinala nella finestra).";

// A colour picked on the Colori page: its index in used_colors and the
// colour it is to be replaced by.
struct ColorChoice {
    size_t index = 0;
    Rgba8 replacement{};
};

struct BatchErrors {
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct AppState {
    AppState() = default;
    explicit AppState(Settings loaded);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    ~AppState();

    std::optional<ColorChoice> color_choice;
    std::optional<Texture> image_texture;    // "immagine"
    std::optional<Texture> preview_texture;  // "anteprima"
    std::optional<Texture> piece_texture;    // "incollato"
    std::optional<Texture> text_texture;     // "testo"
    std::string text_content = MAKER_NAME;
    std::string font_search;
    std::optional<RgbaImage> text_image;
    // Why there is no text picture, for the text block to say; empty while
    // there is one, or nothing worth saying (no text, no font loaded).
    std::string text_error;
    size_t loaded_face_index = 0;
    std::optional<LoadedFace> loaded_face;
    size_t font_index = 0;
    float text_size = 80.0f;
    bool text_dirty = true;
    uint8_t text_align = 1;                 // 0 left, 1 centre, 2 right
    std::optional<Texture> vector_texture;  // "vett"
    bool vector_texture_lines = false;
    std::optional<Texture> logo_texture;     // "logo"
    std::optional<Texture> checker_texture;  // "scacchi"
    std::optional<RunningJob> running_job;
    std::optional<FileChooser> chooser;
    ChooserPurpose chooser_purpose = ChooserPurpose::Open;
    Settings settings;
    std::string preview_key;
    std::vector<Rgb> used_colors;
    std::vector<std::filesystem::path> batch_paths;
    SaveOptions batch_options;
    std::optional<std::filesystem::path> batch_output;
    std::shared_ptr<std::atomic<size_t>> batch_done = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<BatchErrors> batch_errors = std::make_shared<BatchErrors>();
    size_t batch_total = 0;
    std::optional<std::thread> batch_thread;
    uint32_t batch_longest_side = 1600;
    float batch_percent = 50.0f;
    bool batch_overwrite = false;
    uint8_t batch_resize_rule = 0;  // 0 unchanged, 1 longest side, 2 percent
    std::string status_text = READY_TEXT;
    std::optional<Document> document;
    std::optional<RgbaImage> preview_picture;
    std::optional<Stroke> stroke;
    std::optional<FloatingPiece> floating_piece;
    std::shared_ptr<const RgbaImage> last_copy;
    std::optional<std::string> error_text;
    std::optional<DocumentAction> pending_action;
    bool hover_valid = false;
    std::array<uint32_t, 2> hover_pixel{};
    Rgba8 hover_color{};
    std::chrono::steady_clock::time_point next_tick = std::chrono::steady_clock::now();
    VectorOptions vector_options;
    std::shared_ptr<FontListSlot> font_list_slot = std::make_shared<FontListSlot>();
    uint64_t image_texture_revision = 0;
    uint64_t image_texture_serial = 0;  // the document_serial it was uploaded for
    // Longest texture side the window takes, as it last said.
    uint32_t texture_max_side = DEFAULT_TEXTURE_MAX_SIDE;
    std::optional<DisplayCopy> display_copy;
    std::optional<DisplayJob> display_job;
    std::array<float, 2> pan{0.0f, 0.0f};
    std::shared_ptr<const trace::VectorDocument> vector_result;
    bool selection_active = false;
    std::array<float, 4> selection{};  // x0, y0, x1, y1 in image pixels, any order
    bool selecting = false;
    std::array<float, 2> selection_anchor{};
    uint32_t new_image_width = 1000;
    uint32_t new_image_height = 800;
    bool new_image_transparent = false;
    float zoom = 1.0f;
    Rgba8 draw_color{200, 30, 30, 255};
    float brush_size = 8.0f;
    float fill_tolerance = 25.0f;
    std::array<float, 2> image_size{0.0f, 0.0f};
    // The picture's size in pixels when the size fields were last set for it.
    std::array<uint32_t, 2> image_size_for{0, 0};
    float straighten_angle = 0.0f;
    uint32_t border_width = 20;
    Regola regola;
    float sharpen = 0.0f;
    float blur = 0.0f;
    float denoise = 0.0f;
    float background_tolerance = 25.0f;
    Rgba8 background_fill_color{255, 255, 255, 255};
    uint32_t reduce_color_count = 6;
    uint32_t min_zone = 20;
    float flat_strength = 40.0f;
    float svg_width_mm = 100.0f;
    bool preview_dirty = false;
    bool compare_held = false;
    bool fit_to_window = true;
    bool fill_shapes = false;
    bool keep_proportions = true;
    bool straighten_expand = false;
    bool only_clicked_area = true;
    bool from_sibling = false;
    bool send_svg = true;
    bool show_close_confirm = false;
    bool close_allowed = false;
    uint8_t resize_unit = 0;   // 0 pixel, 1 per cent, 2 centimetres
    uint8_t handoff_page = 0;  // 0 "auto", 1 "disegno", 2 "leggero"
    Tool tool = Tool::Pennello;
    Page page = Page::Apri;
    uint8_t threshold = 128;
    uint8_t effect = 0;
    uint8_t vector_view = 1;  // 0 image, 1 colour outlines, 2 lines only

    // Grows whenever another picture becomes (or stops being) the open one,
    // so a job's result can be matched to the document it started from.
    uint64_t document_serial = 0;
    // The system clipboard; lives as long as the state, since an X11 owner
    // that goes away takes the copied image with it.
    std::shared_ptr<ClipboardService> clipboard = std::make_shared<NoClipboard>();
};

}  // namespace pelorin
