/*
 * Turns a frame's input into document changes. handle_frame_input does nothing while a chooser or
 * question is open; otherwise it runs handle_events and then the dropped files. handle_key only
 * reports that a paste is wanted, so all paste requests in a frame end in one paste_from_clipboard
 * after every other event. Copy, cut, paste and most shortcuts are skipped while a text field has
 * the keyboard.
 */
#include "src/app/input.h"

#include <algorithm>
#include <cmath>

#include "src/app/dialogs.h"
#include "src/app/documento/paste.h"
#include "src/app/update.h"

namespace pelorin {

void open_image_chooser_for(AppState& state) {
    // The chooser opens in the last folder used and follows the previews setting; the purpose tag
    // marks its pick as an image to open.
    state.chooser = FileChooser::create("Apri un'immagine", ChooserMode::PickOne,
                                        state.settings.ultima_cartella, state.settings.anteprime);
    state.chooser_purpose = ChooserPurpose::Open;
}

void clear_selection_area(AppState& state) {
    if (!state.document || !state.selection_active) {
        return;
    }
    const RgbaImage& image = state.document->image;
    double w = image.width, h = image.height;
    // Corners may come in any order: min and max put them in order, and floor and ceil widen the
    // area to every pixel the rectangle touches. Example: corners (2.5, 3.0) and (0.4, 1.2) on a
    // 10×10 image give columns 0..2 and rows 1..2.
    auto [x0, y0, x1, y1] = state.selection;
    auto clampd = [](double v, double hi) { return std::min(hi, std::max(0.0, v)); };
    // NaN corners clamp to 0 through max/min and so select nothing extra.
    double left = std::floor(clampd(std::min<double>(x0, x1), w));
    double top = std::floor(clampd(std::min<double>(y0, y1), h));
    double right = std::ceil(clampd(std::max<double>(x0, x1), w));
    double bottom = std::ceil(clampd(std::max<double>(y0, y1), h));
    // A selection thinner than one pixel after rounding changes nothing and adds no history step.
    if (!(right - left >= 1.0) || !(bottom - top >= 1.0)) {
        return;
    }
    // The work is done on a copy, so the document image stays as it is until push_history takes
    // the new one as a step.
    RgbaImage copy = image;
    size_t l = static_cast<size_t>(left), r = static_cast<size_t>(right);
    for (size_t y = static_cast<size_t>(top); y < static_cast<size_t>(bottom); ++y) {
        // Each pixel is four bytes, so row y starts at byte (y·width + l)·4 and the fill covers (r
        // − l)·4 bytes.
        uint8_t* row = copy.pixels.data() + (y * copy.width + l) * 4;
        std::fill(row, row + (r - l) * 4, uint8_t{0});
    }
    push_history(state, std::move(copy), "Svuota selezione");
}

namespace {

void zoom_by(AppState& state, float factor) {
    state.fit_to_window = false;
    // Example: from 1.0, Minus gives 0.8 and Plus gives 1.25; the clamp keeps the result within
    // ZOOM_MIN..ZOOM_MAX.
    state.zoom = std::min(ZOOM_MAX, std::max(ZOOM_MIN, state.zoom * factor));
}

// One key press; returns true when it asks for a paste.
bool handle_key(AppState& state, const InputEvent& e, bool focused) {
    const Modifiers& m = e.modifiers;
    // Escape, Enter and Ctrl+O/S/Y/Z act even while a text field has the keyboard, because the
    // focus check comes after them.
    switch (e.key) {
        case Key::Escape:
            // A first Escape drops a floating piece; only a second one clears the selection and
            // the stroke.
            if (state.floating_piece) {
                state.floating_piece.reset();
            } else {
                state.selection_active = false;
                state.stroke.reset();
            }
            return false;
        case Key::Enter:
            commit_paste(state);
            return false;
        default:
            break;
    }
    if (m.ctrl) {
        switch (e.key) {
            case Key::O:
                open_image_chooser_for(state);
                return false;
            case Key::S:
                if (m.shift) {
                    save_as_dialog(state);
                } else {
                    save_document(state);
                }
                return false;
            case Key::Y:
                redo(state);
                return false;
            case Key::Z:
                if (m.shift) {
                    redo(state);
                } else {
                    undo(state);
                }
                return false;
            default:
                break;
        }
    }
    // From here on, a focused text field keeps every key.
    if (focused) {
        return false;
    }
    if (e.key == Key::Delete) {
        clear_selection_area(state);  // with any modifiers
        return false;
    }
    if (m.ctrl) {
        switch (e.key) {
            // Ctrl+A selects the whole image and also switches to the selection tool on the
            // Modifica page.
            case Key::A:
                if (state.document) {
                    state.selection_active = true;
                    state.selection = {0.0f, 0.0f, float(state.document->image.width),
                                       float(state.document->image.height)};
                    state.tool = Tool::Selezione;
                    state.page = Page::Modifica;
                }
                return false;
            case Key::V:
                return true;
            // Any other Ctrl combination is swallowed here, so Ctrl+Minus and the like do not
            // zoom.
            default:
                return false;
        }
    }
    switch (e.key) {
        case Key::Minus:
            zoom_by(state, 0.8f);
            break;
        case Key::Plus:
        case Key::Equals:
            zoom_by(state, 1.25f);
            break;
        case Key::Num0:
            state.fit_to_window = true;
            state.pan = {0.0f, 0.0f};
            break;
        case Key::Num1:
            state.fit_to_window = false;
            state.zoom = 1.0f;
            break;
        default:
            break;
    }
    return false;
}

}  // namespace

void handle_events(AppState& state, const std::vector<InputEvent>& events, bool widget_focused) {
    bool paste_requested = false;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::Copy:
            case InputEvent::Kind::Cut:
                if (!widget_focused) {
                    copy_or_cut(state, e.kind == InputEvent::Kind::Cut);
                }
                break;
            case InputEvent::Kind::Paste:
                if (!widget_focused) {
                    paste_requested = true;
                }
                break;
            case InputEvent::Kind::KeyPress:
                // handle_key stands first, so it runs for every press even after a paste has
                // already been requested.
                paste_requested = handle_key(state, e, widget_focused) || paste_requested;
                break;
            case InputEvent::Kind::Text:
                break;
        }
    }
    if (paste_requested) {
        paste_from_clipboard(state);
    }
}

void handle_frame_input(AppState& state, const FrameInput& input, bool widget_focused) {
    // While a chooser or question is open, this frame's dropped files are ignored too.
    if (state.chooser || question_waiting(state)) {
        return;
    }
    handle_events(state, input.events, widget_focused);
    handle_dropped_paths(state, input.dropped_paths);
}

}  // namespace pelorin
