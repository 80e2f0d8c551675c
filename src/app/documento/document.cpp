/*
 * Creates, replaces, closes and saves the open document held in `AppState`. `new_document` builds
 * a `Document` from an image and an optional path, and `set_document` installs it while resetting
 * every view and derived picture tied to the previous image. It also bumps `document_serial`, so
 * stamped jobs still running for the old picture get discarded. `apply_document_action` dispatches
 * the three actions: open starts a background job, new builds a blank image, and close drops the
 * document. Saving writes in place when the path is an image file and otherwise goes through the
 * chooser; `save_to_path` commits any floating paste first and then records the folder and format
 * in the settings.
 */
#include "src/app/documento/document.h"

#include <algorithm>
#include <system_error>

#include "src/app/documento/app_state.h"
#include "src/app/documento/paste.h"
#include "src/base/path_text.h"
#include "src/base/text_utf8.h"

namespace pelorin {

namespace fs = std::filesystem;

Document new_document(RgbaImage image, std::optional<fs::path> path) {
    Document doc;
    doc.image = std::move(image);
    // A document without a path gets the fixed placeholder name; one with a path gets the file
    // name without its extension.
    doc.name = path ? file_stem_string(*path) : std::string(NEW_DOCUMENT_NAME);
    doc.path = std::move(path);
    return doc;
}

void set_document(AppState& state, Document document) {
    state.image_size = {static_cast<float>(document.image.width),
                        static_cast<float>(document.image.height)};
    state.image_size_for = {document.image.width, document.image.height};
    state.document = std::move(document);
    // `poll_running_job` compares this serial with the one stamped at launch, so results of jobs
    // started on the previous document are rejected.
    state.document_serial += 1;
    state.image_texture_revision = 0;
    stop_display_job(state);  // a copy of the old picture is of no use now
    state.display_copy.reset();
    state.preview_picture.reset();
    state.preview_key.clear();
    state.vector_result.reset();
    state.used_colors.clear();
    state.selection_active = false;
    state.floating_piece.reset();
    state.fit_to_window = true;
    state.pan = {0.0f, 0.0f};
}

void new_blank_document(AppState& state) {
    // Each side is clamped to 1..`MAX_NEW_IMAGE_SIDE`, so a width of 0 becomes 1 and a width of
    // 30000 becomes 20000.
    auto side = [](uint32_t v) { return std::clamp<uint32_t>(v, 1, MAX_NEW_IMAGE_SIDE); };
    uint32_t w = side(state.new_image_width);
    uint32_t h = side(state.new_image_height);
    // A transparent page is all-zero RGBA; an opaque one is white with full alpha.
    RgbaImage image = state.new_image_transparent ? RgbaImage::filled(w, h, 0, 0, 0, 0)
                                                  : RgbaImage::filled(w, h, 255, 255, 255, 255);
    image.srgb = true;
    set_document(state, new_document(std::move(image), std::nullopt));
    state.page = Page::Modifica;
}

void apply_document_action(AppState& state, DocumentAction action) {
    if (auto* open = std::get_if<document_action::Open>(&action)) {
        spawn_open_job(state, open->path);
    } else if (std::holds_alternative<document_action::NewImage>(action)) {
        new_blank_document(state);
    } else {
        // Closing clears only the document and the pictures drawn from it; the serial bump makes
        // any stamped running job's result stale.
        state.document.reset();
        state.document_serial += 1;
        stop_display_job(state);
        state.display_copy.reset();
        state.preview_picture.reset();
        state.vector_result.reset();
    }
}

std::string save_in_place_extension(const fs::path& path) {
    std::string name = path_to_text(path.filename());
    size_t dot = name.rfind('.');
    // A name with no dot, or whose only dot leads (".png" has its dot at 0), or that is not valid
    // UTF-8, falls back to png.
    if (dot == std::string::npos || dot == 0 || !is_valid_utf8(name)) {
        return "png";
    }
    // For example, "Foto.JPEG" gives "jpeg", which the next check turns into "jpg".
    std::string ext = ascii_lower(name.substr(dot + 1));
    if (ext == "jpeg" || ext == "jfif") {
        return "jpg";
    }
    if (ext == "tiff") {
        return "tif";
    }
    return ext;
}

void save_document(AppState& state) {
    if (!state.document) {
        return;
    }
    const auto& path = state.document->path;
    // Only a path recognised as an image file is overwritten; a document with no path, or one
    // whose path is not an image file, goes through the save-as chooser instead.
    if (path && is_image_file(*path)) {
        SaveOptions options;
        options.extension = save_in_place_extension(*path);
        options.quality = state.settings.qualita;
        options.background = Rgb{255, 255, 255};
        fs::path target = *path;
        save_to_path(state, target, options);
        return;
    }
    save_as_dialog(state);
}

void save_as_dialog(AppState& state) {
    if (!state.document) {
        return;
    }
    std::optional<fs::path> start;
    // The start folder is chosen in this order: the last folder saved to, then the document's own
    // folder, then the last folder opened from.
    if (state.settings.cartella_salva) {
        start = state.settings.cartella_salva;
    } else if (state.document->path) {
        // An empty parent (a bare file name) still counts as the choice and
        // leaves the folder to the chooser's own fallback.
        start = state.document->path->parent_path();
    } else {
        start = state.settings.ultima_cartella;
    }
    // The name without its extension: the format list beside it says which
    // one is written.
    state.chooser = FileChooser::create(
        "Salva l'immagine", ChooserMode::SaveImage, std::move(start), state.settings.anteprime,
        name_without_extension(path_from_text(state.document->name)), state.settings.formato);
    state.chooser_purpose = ChooserPurpose::SaveImage;
}

void save_to_path(AppState& state, const fs::path& path, const SaveOptions& options) {
    // This runs first so a floating pasted piece becomes part of the image that is written;
    // committing it can push a history entry.
    commit_paste(state);
    if (!state.document) {
        return;
    }
    // The path the writer reports, not the one passed in, becomes the document's path and name.
    Result<fs::path> written = save_image_file(state.document->image, path, options);
    if (!written) {
        state.error_text = written.error();
        return;
    }
    const fs::path& target = written.value();
    Document& doc = *state.document;
    doc.path = target;
    doc.name = file_stem_string(target);
    doc.modified = false;
    state.status_text = "Salvata: " + lossy_path_text(target);
    fs::path parent = target.parent_path();
    // A bare file name has an empty parent, which is stored as no folder rather than an empty
    // path.
    state.settings.cartella_salva = parent.empty() ? std::nullopt : std::optional<fs::path>(parent);
    // The extension is stored lowercase as the default format for the next save-as chooser.
    state.settings.formato = ascii_lower(options.extension);
    save_settings(state.settings);
}

}  // namespace pelorin
