/*
 * Handles copy, cut and paste of image pieces. Copy and cut crop the selection (or the whole
 * image) into one shared piece, offered to the clipboard and kept as `last_copy`; cut also clears
 * those pixels to transparent through history. Paste takes the clipboard image, or else
 * `last_copy`, and either opens it as a new document or places it as a floating piece.
 * `commit_paste` then overlays that piece at its rounded position and records it in history.
 */
#include "src/app/documento/paste.h"

#include <algorithm>
#include <cmath>

#include "src/app/documento/app_state.h"
#include "src/ops/geometry.h"
#include "src/ops/overlay.h"

namespace pelorin {

namespace {

struct PixelRect {
    uint32_t left, top, right, bottom;
};

PixelRect copy_rectangle(const AppState& state, const RgbaImage& image) {
    PixelRect whole{0, 0, image.width, image.height};
    if (!state.selection_active) {
        return whole;
    }
    // The selection corners may come in any order and are in float image coordinates.
    auto [x0, y0, x1, y1] = state.selection;
    const float w = static_cast<float>(image.width);
    const float h = static_cast<float>(image.height);
    // NaN fails every comparison; clamp in float, then convert.
    auto clampf = [](float v, float hi) { return v >= 0.0f ? (v <= hi ? v : hi) : 0.0f; };
    // Edges are rounded outward so partly covered pixels are included. For example, corners (2.5,
    // 1.2) and (0.4, 3.7) give left 0, top 1, right 3, bottom 4.
    float left = clampf(std::floor(std::min(x0, x1)), w);
    float top = clampf(std::floor(std::min(y0, y1)), h);
    float right = clampf(std::ceil(std::max(x0, x1)), w);
    float bottom = clampf(std::ceil(std::max(y0, y1)), h);
    // A selection that covers less than one pixel after clamping, such as one lying wholly past
    // the right edge, falls back to the whole image.
    if (right - left < 1.0f || bottom - top < 1.0f) {
        return whole;
    }
    return PixelRect{static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                     static_cast<uint32_t>(right), static_cast<uint32_t>(bottom)};
}

// Halves away from zero, saturating into a wide signed range.
int64_t nearest_pixel(float v) {
    double r = std::round(static_cast<double>(v));
    // Only NaN compares unequal to itself; it maps to 0.
    if (!(r == r)) {
        return 0;
    }
    // Clamping first keeps the conversion defined for infinities and huge values.
    return static_cast<int64_t>(std::clamp(r, -4.0e9, 4.0e9));
}

}  // namespace

void copy_or_cut(AppState& state, bool cut) {
    if (!state.document) {
        return;
    }
    const RgbaImage& image = state.document->image;
    PixelRect r = copy_rectangle(state, image);
    // One copy of the piece, shared by our own last copy and the clipboard;
    // the previous piece goes first, so two never coexist.
    state.last_copy.reset();
    auto piece = std::make_shared<const RgbaImage>(
        crop_image(image, r.left, r.top, r.right - r.left, r.bottom - r.top));
    if (state.clipboard) {
        state.clipboard->offer_image(piece);
    }
    state.last_copy = std::move(piece);
    if (!cut) {
        state.status_text = "Copiato negli appunti";
        return;
    }
    RgbaImage cleared = image;
    // Each loop also checks the copied image's own size.
    for (uint32_t y = r.top; y < r.bottom && y < cleared.height; ++y) {
        for (uint32_t x = r.left; x < r.right && x < cleared.width; ++x) {
            std::fill_n(cleared.at(x, y), 4, uint8_t{0});
        }
    }
    // Only a cut enters history; a plain copy leaves the image untouched.
    push_history(state, std::move(cleared), "Taglia");
}

void paste_from_clipboard(AppState& state) {
    std::optional<RgbaImage> picture;
    std::string refused;
    if (state.clipboard) {
        if (auto offered = state.clipboard->read_image()) {
            Result<RgbaImage> accepted = accept_clipboard_image(std::move(*offered));
            if (accepted) {
                picture = std::move(accepted.value());
            } else {
                refused = accepted.error();
            }
        }
    }
    // `last_copy` is used when there is no clipboard, when it holds no image, or when its image
    // was refused.
    if (!picture && state.last_copy) {
        picture = *state.last_copy;
    }
    if (!picture) {
        // A refusal reason from the clipboard is shown in preference to the generic message.
        state.status_text = refused.empty() ? "Negli appunti non c'è un'immagine" : refused;
        return;
    }
    picture->srgb = true;
    if (!state.document) {
        set_document(state, new_document(std::move(*picture), std::nullopt));
        state.document->modified = true;  // exists nowhere else: closing must ask
        state.page = Page::Modifica;
        state.status_text = "Immagine incollata come nuova";
        return;
    }
    // Any earlier floating piece is fixed into the image first, so only one piece floats at a
    // time.
    commit_paste(state);
    std::pair<float, float> position{0.0f, 0.0f};
    if (state.selection_active) {
        // The piece starts at the selection's first stored corner, or at the image origin without
        // a selection.
        position = {state.selection[0], state.selection[1]};
    }
    state.floating_piece = FloatingPiece{std::move(*picture), position};
    state.piece_texture.reset();
    state.page = Page::Modifica;
    state.status_text =
        "Trascina il pezzo incollato dove vuoi, poi «Fissa» (Invio). Esc per annullare.";
}

void commit_paste(AppState& state) {
    if (!state.floating_piece) {
        return;
    }
    // The piece is taken out and cleared before the document check, so it is simply dropped when
    // no document is open.
    FloatingPiece piece = std::move(*state.floating_piece);
    state.floating_piece.reset();
    if (!state.document) {
        return;
    }
    // Positions are rounded half away from zero, so 10.5 becomes 11 and -0.5 becomes -1.
    RgbaImage result =
        overlay_image(state.document->image, piece.image, nearest_pixel(piece.position.first),
                      nearest_pixel(piece.position.second));
    push_history(state, std::move(result), "Incolla");
}

}  // namespace pelorin
