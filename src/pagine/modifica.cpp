/*
 * Implements the Modifica page's actions on AppState: tool and colour choice, crop and clear from
 * the selection, the size fields with their unit conversions, turns, straightening and borders.
 * Image changes go through push_history with a description, and most then set fit_to_window so the
 * view refits. The size fields live in state.image_size in the unit resize_unit and are converted
 * through pixels whenever the unit or the image changes. Colours are stored premultiplied and
 * converted here to and from the toolkit's straight floats.
 */
#include "src/pagine/modifica.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "src/app/input.h"
#include "src/base/straight_alpha.h"
#include "src/ops/geometry.h"
#include "src/testo/text_render.h"

namespace pelorin {

// Picking the text tool marks the text picture dirty so it is rendered again; other tools leave
// that flag alone.
void choose_tool(AppState& state, Tool tool) {
    state.tool = tool;
    if (tool == Tool::Testo) {
        state.text_dirty = true;
    }
}

void note_draw_color_change(AppState& state, Rgba8 before) {
    if (state.draw_color != before) {
        state.text_dirty = true;
    }
}

namespace {

// Maps a 0..1 channel to a byte, rounding to nearest: 0.5 gives round(127.5) = 128.
uint8_t unit_byte(double v) {
    // NaN and out-of-range values saturate instead of wrapping.
    double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    return static_cast<uint8_t>(std::round(c * 255.0));
}

}  // namespace

// Each colour channel is first made a byte, then scaled by alpha: straight (1, 0.5, 0, 0.5) gives
// a = 128, red round(255·128/255) = 128 and green round(128·128/255) = 64.
Rgba8 premultiplied_from_straight(const std::array<float, 4>& straight) {
    const uint8_t a = unit_byte(straight[3]);
    Rgba8 out{0, 0, 0, a};
    for (int i = 0; i < 3; ++i) {
        const double c = unit_byte(straight[i]);
        out[i] = static_cast<uint8_t>(std::round(c * a / 255.0));
    }
    return out;
}

// Undoes the premultiplication with unpremultiply, then divides each byte by 255 to get the
// toolkit's 0..1 floats.
std::array<float, 4> straight_floats(Rgba8 premultiplied) {
    const Rgba8 s = unpremultiply(premultiplied);
    return {s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f};
}

namespace {

// One axis of the selection clipped to [0, extent]; NaN counts as 0.
std::pair<double, double> clip_span(float a, float b, double extent) {
    // Negative values and NaN both fail v > 0 and become 0.
    auto nonneg = [](double v) { return v > 0.0 ? v : 0.0; };
    const double lo = nonneg(std::min<double>(a, b));
    const double hi = nonneg(std::max<double>(a, b));
    // The low edge rounds down and the high edge up, so a partly covered pixel is included, and
    // both are capped at the extent. Example: a = 2.3, b = 7.6, extent 5 gives first 2, last 5,
    // span {2, 3}.
    const double first = lo > extent ? extent : std::floor(lo);
    const double last = hi > extent ? extent : std::ceil(hi);
    return {first, last - first};
}

}  // namespace

std::optional<PixelRect> selection_pixel_rect(const AppState& state) {
    if (!state.selection_active || !state.document) {
        return std::nullopt;
    }
    const RgbaImage& image = state.document->image;
    const auto [x0, y0, x1, y1] = state.selection;
    const auto [left, width] = clip_span(x0, x1, image.width);
    const auto [top, height] = clip_span(y0, y1, image.height);
    // Rejects spans under one pixel; a selection lying wholly past the right edge clips to first =
    // last = extent, so its width is 0.
    if (!(width >= 1.0) || !(height >= 1.0)) {
        return std::nullopt;
    }
    return PixelRect{static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                     static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Selects the whole image in image coordinates and switches to the selection tool.
void select_all(AppState& state) {
    if (!state.document) {
        return;
    }
    state.selection_active = true;
    state.selection = {0.0f, 0.0f, static_cast<float>(state.document->image.width),
                       static_cast<float>(state.document->image.height)};
    state.tool = Tool::Selezione;
}

void crop_to_selection(AppState& state) {
    const std::optional<PixelRect> r = selection_pixel_rect(state);
    if (!r) {
        return;
    }
    // selection_pixel_rect has already confirmed a document and clipped the rectangle to the
    // image, so these bounds lie inside it.
    RgbaImage cropped = crop_image(state.document->image, r->left, r->top, r->width, r->height);
    // The selection is in the uncropped image's coordinates, so it is dropped before the cropped
    // image enters history.
    state.selection_active = false;
    push_history(state, std::move(cropped), "Ritaglia");
    state.fit_to_window = true;
}

void clear_selected_pixels(AppState& state) {
    if (selection_pixel_rect(state)) {
        clear_selection_area(state);  // the Delete key's step "Svuota selezione"
    }
}

// ---- size ----

namespace {

// The image's sides; 1 for an empty image so divisions stay finite.
std::pair<double, double> image_sides(const AppState& state) {
    if (!state.document) {
        return {1.0, 1.0};
    }
    return {std::max<double>(state.document->image.width, 1),
            std::max<double>(state.document->image.height, 1)};
}

// A side rounded to whole pixels, halves away from zero; negative and NaN as
// 0. The cap lies far past any field, and keeps scaling by the side limit finite.
double whole_pixels(double v) {
    if (!(v > 0.0)) {
        return 0.0;
    }
    return std::min(std::round(v), 1e300);
}

// The target in whole pixels, unbounded: a field kept in proportion on a thin
// picture runs far past 32 bits, and cutting it there would lose its shape.
std::pair<double, double> whole_target(const AppState& state) {
    const auto [p, q] = size_fields_to_pixels(state, state.resize_unit);
    return {whole_pixels(p), whole_pixels(q)};
}

}  // namespace

std::pair<double, double> size_fields_to_pixels(const AppState& state, uint8_t unit) {
    const auto [W, H] = image_sides(state);
    const double w = state.image_size[0];
    const double h = state.image_size[1];
    const double dpi = state.settings.dpi;
    switch (unit) {
        case UNIT_PERCENT:
            return {w * W / 100.0, h * H / 100.0};
        case UNIT_CM:
            return {w / 2.54 * dpi, h / 2.54 * dpi};
        default:
            return {w, h};
    }
}

void change_resize_unit(AppState& state, uint8_t unit) {
    // Ignores the current unit and any value past UNIT_CM, so the fields are never converted twice
    // or into an unknown unit.
    if (unit == state.resize_unit || unit > UNIT_CM) {
        return;
    }
    // Converts through pixels: 10 cm at 254 dpi is 1000 px, which on a 2000-pixel-wide image
    // becomes 50 when switching to percent.
    const auto [p, q] = size_fields_to_pixels(state, state.resize_unit);
    const auto [W, H] = image_sides(state);
    const double dpi = state.settings.dpi;
    double w = p, h = q;
    if (unit == UNIT_PERCENT) {
        w = p / W * 100.0;
        h = q / H * 100.0;
    } else if (unit == UNIT_CM) {
        w = p / dpi * 2.54;
        h = q / dpi * 2.54;
    }
    state.image_size = {static_cast<float>(w), static_cast<float>(h)};
    state.resize_unit = unit;
}

void follow_image_size(AppState& state, bool editing) {
    if (!state.document) {
        return;
    }
    const RgbaImage& image = state.document->image;
    const std::array<uint32_t, 2> now{image.width, image.height};
    // image_size_for holds the size the fields were last set for, so they are rewritten only once
    // for each real change of the image's size.
    if (now == state.image_size_for) {
        return;
    }
    // The new size is recorded even while editing, so the typed value is not overwritten later
    // when editing stops.
    state.image_size_for = now;
    if (editing) {
        return;
    }
    const double dpi = state.settings.dpi;
    double w = image.width, h = image.height;
    if (state.resize_unit == UNIT_PERCENT) {
        // In percent the current image is 100 on both sides.
        w = h = 100.0;
    } else if (state.resize_unit == UNIT_CM) {
        w = w / dpi * 2.54;
        h = h / dpi * 2.54;
    }
    state.image_size = {static_cast<float>(w), static_cast<float>(h)};
}

void keep_proportions_update(AppState& state, bool width_changed, bool height_changed) {
    if (!state.keep_proportions) {
        return;
    }
    // image_sides keeps W and H at least 1, so the ratio stays finite.
    const auto [W, H] = image_sides(state);
    const bool percent = state.resize_unit == UNIT_PERCENT;
    float& w = state.image_size[0];
    float& h = state.image_size[1];
    // The width wins when both fields changed in the same frame.
    if (width_changed) {
        // Percent is relative to each side, so equal percentages keep the shape; other units scale
        // by the image's aspect: width 300 on an 800 × 400 image sets height 150.
        h = percent ? w : static_cast<float>(w * H / W);
    } else if (height_changed) {
        w = percent ? h : static_cast<float>(h * W / H);
    }
}

std::pair<uint32_t, uint32_t> resize_target(const AppState& state) {
    auto [P, Q] = whole_target(state);
    // The largest 32-bit value, 4294967295, which a double holds exactly.
    constexpr double top = std::numeric_limits<uint32_t>::max();
    const double longer = std::max(P, Q);
    if (longer > top) {
        // One factor for both, so the fields it is stored in keep the shape.
        P = std::round(P / longer * top);
        // Example: 8e9 × 2e9 becomes 4294967295 × round(2e9 / 8e9 · 4294967295) = 1073741824.
        Q = std::round(Q / longer * top);
    }
    return {static_cast<uint32_t>(P), static_cast<uint32_t>(Q)};
}

SideLengths resize_made_size(const AppState& state) {
    const auto [P, Q] = whole_target(state);
    const double longer = std::max(P, Q);
    // Within 32 bits, within_side_limit decides the made size from the whole-pixel target.
    if (longer <= std::numeric_limits<uint32_t>::max()) {
        return within_side_limit(static_cast<uint32_t>(P), static_cast<uint32_t>(Q));
    }
    // Past 32 bits, the same scaling to the side limit in floating point, from
    // the unbounded target, so its shape is kept.
    auto side = [&](double v) {
        // Each side is scaled by MAX_RESIZE_SIDE over the longer side and kept at least 1, so a
        // very thin shape never reaches 0 pixels.
        return static_cast<uint32_t>(std::max(1.0, std::round(v * MAX_RESIZE_SIDE / longer)));
    };
    return {side(P), side(Q)};
}

std::string resize_target_label(const AppState& state) {
    const SideLengths made = resize_made_size(state);
    // Shows resize_made_size's result, the size apply_resize actually passes to resize_image.
    return "Diventa " + std::to_string(made.width) + " × " + std::to_string(made.height) + " px";
}

void apply_resize(AppState& state) {
    if (!state.document) {
        return;
    }
    // P and Q are what the fields show afterwards; made is the size the image is resized to.
    const auto [P, Q] = resize_target(state);
    const SideLengths made = resize_made_size(state);
    RgbaImage resized;
    try {
        resized = resize_image(state.document->image, made.width, made.height);
    } catch (const std::bad_alloc&) {
        // Up to 30000 × 30000 can be asked for; running out must not end the program.
        state.error_text = "Memoria insufficiente per cambiare misura.";
        return;
    }
    push_history(state, std::move(resized), "Cambia misura");
    // The fields switch to pixels and show the target size.
    state.resize_unit = UNIT_PIXEL;
    state.image_size = {static_cast<float>(P), static_cast<float>(Q)};
    state.fit_to_window = true;
}

// ---- rotation ----

const std::array<TurnButton, 5> TURN_BUTTONS = {{
    {"↺ 90° sinistra", nullptr, "Ruota a sinistra", rotate270},
    {"↻ 90° destra", nullptr, "Ruota a destra", rotate90},
    {"180°", nullptr, "Ruota 180°", rotate180},
    {"Rifletti", "Specchio orizzontale", "Rifletti", flip_horizontal},
    {"Capovolgi", "Specchio verticale", "Capovolgi", flip_vertical},
}};

void apply_turn(AppState& state, const TurnButton& button) {
    if (!state.document) {
        return;
    }
    // Each button's operation returns a new image; the fields take its exact size in pixels, since
    // a quarter turn swaps width and height.
    RgbaImage turned = button.operation(state.document->image);
    state.image_size = {static_cast<float>(turned.width), static_cast<float>(turned.height)};
    state.resize_unit = UNIT_PIXEL;
    push_history(state, std::move(turned), button.description);
    state.fit_to_window = true;
}

void update_straighten_preview(AppState& state, float angle_before, bool keep_before) {
    // Nothing is rebuilt unless the angle or the expand checkbox changed this frame, so the
    // rotation runs only on edits.
    if (state.straighten_angle == angle_before && state.straighten_expand == keep_before) {
        return;
    }
    // A rotated preview is made only when the corners are cut away; with expand on, or without a
    // document, the preview picture is cleared.
    if (!state.straighten_expand && state.document) {
        state.preview_picture =
            rotate_by_angle(preview_image(state.document->image), false, state.straighten_angle);
    } else {
        state.preview_picture.reset();
    }
    // The shared preview no longer shows a retouch.
    state.preview_key.clear();
    state.preview_dirty = true;
}

bool can_apply_straighten(const AppState& state) {
    // Angles of 0.05 degrees or less either way are not applied; the slider's tenth-degree steps
    // put the smallest nonzero angle, 0.1, above that.
    return std::fabs(state.straighten_angle) > 0.05f;
}

bool can_reset_straighten(const AppState& state) {
    // Reset is offered for any nonzero angle, even one too small to apply.
    return state.straighten_angle != 0.0f;
}

void apply_straighten(AppState& state) {
    const float angle = state.straighten_angle;
    const bool expand = state.straighten_expand;
    // The angle is zeroed before the job is spawned; the job gets the captured angle and expand
    // flag.
    state.straighten_angle = 0.0f;
    if (state.document) {
        spawn_straighten_job(state, "Raddrizza…", "Raddrizza", angle, expand);
    }
    state.fit_to_window = true;
}

void reset_straighten(AppState& state) {
    state.straighten_angle = 0.0f;
    state.preview_picture.reset();
    state.preview_dirty = true;
}

// ---- borders ----

void trim_empty_borders(AppState& state) {
    if (!state.document) {
        return;
    }
    // trim_transparent's result replaces the image as one undoable step.
    push_history(state, trim_transparent(state.document->image), "Togli i bordi vuoti");
    state.fit_to_window = true;
}

RgbaImage bordered_image(const RgbaImage& image, uint32_t border, Rgba8 color) {
    // The doubled border is computed in 64 bits before the sides are narrowed to 32.
    const uint64_t b2 = 2ull * border;
    const uint32_t W = static_cast<uint32_t>(image.width + b2);
    const uint32_t H = static_cast<uint32_t>(image.height + b2);
    RgbaImage canvas = RgbaImage::filled(W, H, color[0], color[1], color[2], color[3]);
    canvas.srgb = image.srgb;
    // Source-over for straight alpha, worked in exact integers so that an
    // opaque canvas stays exactly opaque and truncation never loses a unit
    // to float rounding.
    const uint32_t ad = color[3];
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
        // The image's row y starts border rows down and border pixels in, at 4 bytes a pixel.
        uint8_t* dst = canvas.pixels.data() + ((static_cast<size_t>(y) + border) * W + border) * 4;
        for (uint32_t x = 0; x < image.width; ++x, src += 4, dst += 4) {
            const uint32_t as = src[3];
            // A fully transparent source pixel leaves the canvas colour; a fully opaque one
            // replaces it outright.
            if (as == 0) {
                continue;
            }
            if (as == 255) {
                std::copy(src, src + 4, dst);
                continue;
            }
            // an = 255·as + 255·ad − as·ad, so A×255 = an / 255 and each
            // channel's c×255 = (cs·as·255 + cd·ad·(255 − as)) / an.
            const uint64_t an = 255ull * as + 255ull * ad - static_cast<uint64_t>(as) * ad;
            // Example: a white source at as = 128 over opaque black (ad = 255) gives an = 32640 +
            // 65025 − 32640 = 65025, so alpha 255, and red n = 255·255·128 = 8323200, / 65025 =
            // 128.
            for (int i = 0; i < 3; ++i) {
                const uint64_t n =
                    255ull * src[i] * as + static_cast<uint64_t>(dst[i]) * ad * (255 - as);
                // The division truncates, and min keeps the result within a byte.
                dst[i] = static_cast<uint8_t>(std::min<uint64_t>(255, n / an));
            }
            dst[3] = static_cast<uint8_t>(std::min<uint64_t>(255, an / 255));
        }
    }
    return canvas;
}

void add_border(AppState& state) {
    if (!state.document) {
        return;
    }
    // Clamped to 1..2000, the same range as the page's drag field, whatever the stored value.
    const uint32_t border = std::clamp<uint32_t>(state.border_width, 1, 2000);
    RgbaImage framed;
    try {
        // draw_color is stored premultiplied, while bordered_image takes straight alpha.
        framed = bordered_image(state.document->image, border, unpremultiply(state.draw_color));
    } catch (const std::bad_alloc&) {
        // A huge canvas must not take the open image with it.
        state.error_text = "Memoria insufficiente per aggiungere il bordo.";
        return;
    }
    push_history(state, std::move(framed), "Aggiungi bordo");
    state.fit_to_window = true;
}

}  // namespace pelorin
