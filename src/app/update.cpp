/*
 * Runs the frame's deciding steps on AppState: a once-a-second tick that rewrites the instance
 * marker and picks up a sibling's open request, the close guard for unsaved changes, job polling,
 * texture syncing, chooser results and slow polling. Document actions go through
 * request_document_action, which parks them in pending_action while the document has unsaved
 * changes. Textures are rebuilt when the document revision, the preview flag, the lines choice or
 * the document serial show the data changed. Repaint requests keep the loop waking while a tick, a
 * job or a thread is outstanding.
 */
#include "src/app/update.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "src/app/piattaforma/embedded_images.h"
#include "src/app/piattaforma/handoff.h"
#include "src/base/text_utf8.h"
#include "src/formati/formati.h"
#include "src/scrittura/temp_file.h"
#include "src/vett/preview.h"
#include "src/vett/svg.h"

namespace pelorin {

namespace fs = std::filesystem;

// A modified document parks the action in pending_action instead of applying it; while the action
// waits, run_tick takes no new request.
void request_document_action(AppState& state, DocumentAction action) {
    if (state.document && state.document->modified) {
        state.pending_action = std::move(action);
    } else {
        apply_document_action(state, std::move(action));
    }
}

void run_tick(AppState& state, Clock::time_point now, WindowCommands& commands,
              const fs::path& folder) {
    // Before the tick is due, only a wake-up at next_tick is asked for, rounded up so it never
    // comes early; for example, 300.4 ms left asks for 301 ms.
    if (now < state.next_tick) {
        commands.request_repaint_after(
            std::chrono::ceil<std::chrono::milliseconds>(state.next_tick - now));
        return;
    }
    // The next tick is set from now rather than from the old next_tick, so a late frame shifts the
    // schedule instead of running missed ticks.
    state.next_tick = now + TICK_PERIOD;
    commands.request_repaint_after(TICK_PERIOD);
    write_instance_marker(folder);

    if (state.pending_action || state.running_job) {
        return;  // the request waits in its file for a quieter tick
    }
    IncomingRequest request = take_incoming_request(folder);
    if (request.kind == IncomingRequest::Kind::None) {
        return;
    }
    // Any request other than None marks the state as from_sibling and raises the window, even a
    // kind other than File, which stops here.
    state.from_sibling = true;
    commands.unminimise();
    commands.focus();
    commands.request_attention();
    if (request.kind != IncomingRequest::Kind::File) {
        return;
    }
    std::error_code ec;
    // A path that is not a regular file, or cannot be checked, is dropped silently; the error_code
    // overload keeps is_regular_file from throwing.
    if (!fs::is_regular_file(path_from_text(request.path), ec)) {
        return;
    }
    // An open chooser is dropped, so act_on_chooser_result ignores whatever it would have
    // returned.
    state.chooser.reset();
    request_document_action(state, document_action::Open{request.path});
}

void handle_close_request(AppState& state, bool close_requested, WindowCommands& commands) {
    // Once close_allowed is set, a close goes through; otherwise a modified document cancels the
    // window's close and raises the confirm question instead.
    if (close_requested && !state.close_allowed && state.document && state.document->modified) {
        commands.cancel_close();
        state.show_close_confirm = true;
    }
}

void poll_job(AppState& state, WindowCommands& commands) {
    // The display-copy job is polled on every frame, whether or not a running_job exists, and a
    // true result asks for another look after JOB_POLL_PERIOD.
    if (poll_display_job(state)) {
        commands.request_repaint_after(JOB_POLL_PERIOD);
    }
    if (!state.running_job) {
        return;
    }
    // The repaint is asked for before polling, so the loop wakes again even when this poll finds
    // nothing yet.
    commands.request_repaint_after(JOB_POLL_PERIOD);
    poll_running_job(state);
}

namespace {

constexpr TextureOptions PICTURE_OPTIONS{true, true, false};  // sharp when zoomed in
constexpr TextureOptions SMOOTH_OPTIONS{false, false, false};

void upload_or_replace(std::optional<Texture>& texture, TextureStore& textures,
                       const std::string& name, const RgbaImage& image, TextureOptions options) {
    // A same-sized picture reuses the texture through replace; a size change, or no texture yet,
    // makes a new one.
    if (texture && texture->width() == image.width && texture->height() == image.height) {
        texture->replace(image);
    } else {
        texture.reset();  // the old one goes first: two big pictures at once are not needed
        texture.emplace(textures, name, image, options);
    }
}

}  // namespace

namespace {

void note_image_texture(AppState& state) {
    // Records which revision and which document the texture now shows; sync_textures and
    // show_document compare against these values.
    state.image_texture_revision = state.document->revision;
    state.image_texture_serial = state.document_serial;
}

// A picture too big to upload whole is shown through its display copy, made
// by a job: nothing here scales or copies it.
void show_document(AppState& state, TextureStore& textures) {
    // A picture that fits is uploaded directly, and any leftover display copy is dropped.
    if (!needs_display_copy(state)) {
        upload_or_replace(state.image_texture, textures, "immagine", state.document->image,
                          PICTURE_OPTIONS);
        note_image_texture(state);
        state.display_copy.reset();
        return;
    }
    const DisplayCopy* copy = current_display_copy(state);
    if (copy && (copy->image.width > state.texture_max_side ||
                 copy->image.height > state.texture_max_side)) {
        state.display_copy.reset();  // made for a larger texture side than the window takes
        copy = nullptr;
    }
    if (copy) {
        if (copy->image.empty()) {
            state.image_texture.reset();  // no copy could be made: nothing to show
        } else {
            upload_or_replace(state.image_texture, textures, "immagine", copy->image,
                              PICTURE_OPTIONS);
            // The copy is released once uploaded; both outcomes then record the revision and
            // document as shown.
            state.display_copy.reset();
        }
        note_image_texture(state);
        return;
    }
    // While a copy is being made, the old texture stays only if it belongs to the same document,
    // for example an older revision of this picture.
    if (state.image_texture_serial != state.document_serial) {
        state.image_texture.reset();  // another picture's texture is not shown meanwhile
    }
    // With no usable copy, one is requested, and the texture waits for a later frame.
    request_display_copy(state);
}

}  // namespace

void sync_textures(AppState& state, TextureStore& textures) {
    // Held at least 1, so a store that reports 0 still gives a usable limit for display copies and
    // the vector preview side.
    state.texture_max_side = std::max<uint32_t>(textures.max_side(), 1);
    if (state.document) {
        // The document is shown again when there is no texture or its revision moved since the
        // last upload.
        if (!state.image_texture || state.image_texture_revision != state.document->revision) {
            show_document(state, textures);
        }
    } else {
        // Without a document, both the texture and its noted revision are cleared.
        state.image_texture.reset();
        state.image_texture_revision = 0;
    }

    // preview_dirty forces a fresh texture even for a picture of the same size; the flag is
    // cleared first, and a dirty flag with no picture just drops the texture.
    if (state.preview_dirty) {
        state.preview_dirty = false;
        state.preview_texture.reset();
        if (state.preview_picture) {
            state.preview_texture.emplace(textures, "anteprima", *state.preview_picture,
                                          PICTURE_OPTIONS);
        }
    } else if (!state.preview_picture) {
        // A preview picture removed without the dirty flag still loses its texture.
        state.preview_texture.reset();
    }

    // Away from the Vettorializza page, the vector texture is left as it is.
    if (state.page == Page::Vettorializza) {
        if (state.vector_result) {
            bool lines = state.vector_view == 2;
            // Here only a missing texture, or a lines choice (vector_view == 2) different from the
            // one it was drawn with, triggers a render.
            if (!state.vector_texture || state.vector_texture_lines != lines) {
                // The width is clamped to 800..2400; for example, a result 500 wide draws at 800
                // and one 5000 wide draws at 2400.
                uint32_t width = std::clamp(state.vector_result->width, VECTOR_PREVIEW_MIN_WIDTH,
                                            VECTOR_PREVIEW_MAX_WIDTH);
                // Drawn within the texture side, so the upload never has to shrink it.
                uint32_t side = std::min(state.texture_max_side, PREVIEW_MAX_SIDE);
                // A failed render keeps the old texture and lines flag, so the same conditions
                // hold and it is tried again next frame.
                if (std::optional<RgbaImage> picture =
                        render_vector_preview(*state.vector_result, width, lines, side)) {
                    state.vector_texture.reset();
                    state.vector_texture.emplace(textures, "vett", *picture, SMOOTH_OPTIONS);
                    state.vector_texture_lines = lines;
                }
            }
        } else {
            state.vector_texture.reset();
        }
    }

    // The logo is decoded once; if decoding fails, it is tried again on the next frame.
    if (!state.logo_texture) {
        if (std::optional<RgbaImage> logo = decode_logo_banner()) {
            state.logo_texture.emplace(textures, "logo", *logo, SMOOTH_OPTIONS);
        }
    }
}

namespace {

void append_missing(std::vector<fs::path>& list, const std::vector<fs::path>& paths) {
    // A linear search per path: adding n paths to a list of m takes about n×m comparisons, and
    // duplicates within the input are added once.
    for (const fs::path& p : paths) {
        if (std::find(list.begin(), list.end(), p) == list.end()) {
            list.push_back(p);
        }
    }
}

// Through a temporary file, so a failed write leaves an older file whole.
std::optional<std::string> write_text_file(const fs::path& path, const std::string& text) {
    // Returns the error text on failure and nothing on success, the reverse of a Result.
    Result<Done> written = write_file_whole(path, text);
    if (!written) {
        return written.error();
    }
    return std::nullopt;
}

}  // namespace

void act_on_chooser_result(AppState& state, ChooserResult result, bool closed) {
    // With no chooser open, a result is ignored.
    if (!state.chooser) {
        return;
    }
    // Closing the chooser's window discards it without acting on any result.
    if (closed) {
        state.chooser.reset();
        return;
    }
    // Nothing chosen keeps the chooser open for a later frame.
    if (std::holds_alternative<chooser_result::Nothing>(result)) {
        return;
    }
    // The chooser is moved out and cleared before acting, so each result is handled once.
    FileChooser chooser = std::move(*state.chooser);
    state.chooser.reset();
    ChooserPurpose purpose = state.chooser_purpose;

    if (auto* files = std::get_if<chooser_result::Files>(&result)) {
        // The chooser's folder becomes the remembered last folder unless it is empty.
        if (!chooser.folder.empty()) {
            state.settings.ultima_cartella = chooser.folder;
        }
        if (purpose == ChooserPurpose::AddImages) {
            append_missing(state.batch_paths, files->paths);
        } else if (!files->paths.empty()) {
            request_document_action(state,
                                    document_action::Open{path_to_text(files->paths.front())});
        }
    } else if (auto* folder = std::get_if<chooser_result::Folder>(&result)) {
        if (purpose == ChooserPurpose::BatchOutput) {
            state.batch_output = folder->path;
        } else {
            // Every purpose except BatchOutput adds the folder's entries to the batch and
            // remembers the folder.
            append_missing(state.batch_paths, list_folder_entries(folder->path));
            state.settings.ultima_cartella = folder->path;
        }
    } else if (auto* save = std::get_if<chooser_result::Save>(&result)) {
        if (purpose == ChooserPurpose::SaveSvg) {
            // Without a vector result, the SVG save is dropped silently.
            if (!state.vector_result) {
                return;
            }
            std::string svg = write_svg(*state.vector_result, state.svg_width_mm);
            if (std::optional<std::string> err = write_text_file(save->path, svg)) {
                state.error_text = "SVG non salvato: " + *err;
            } else {
                state.status_text = "Disegno a contorni salvato: " + lossy_path_text(save->path);
            }
        } else {
            // Other saves use the chosen extension and the stored quality, with white as the
            // background.
            SaveOptions options;
            options.extension = save->extension;
            options.quality = state.settings.qualita;
            options.background = Rgb{255, 255, 255};
            save_to_path(state, save->path, options);
        }
    }
}

void slow_polling(AppState& state, WindowCommands& commands) {
    if (state.display_job) {
        commands.request_repaint_after(JOB_POLL_PERIOD);  // the picture is on its way
    }
    // While a batch thread runs, the font list is not checked at all.
    if (state.batch_thread) {
        commands.request_repaint_after(SLOW_POLL_PERIOD);
        return;
    }
    bool fonts_missing = false;
    {
        // The presence check is done under the slot's mutex; the repaint is asked for after the
        // lock is released.
        std::lock_guard lock(state.font_list_slot->mutex);
        fonts_missing = !state.font_list_slot->fonts.has_value();
    }
    if (fonts_missing) {
        commands.request_repaint_after(SLOW_POLL_PERIOD);
    }
}

}  // namespace pelorin
