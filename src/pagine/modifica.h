#pragma once

// What the Modifica page computes and does, apart from drawing it: tools and
// colour, the selection buttons, size, rotation, straightening and borders.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "src/app/documento/app_state.h"
#include "src/ops/geometry.h"

namespace pelorin {

// The colour swatches offered next to the colour editor, opaque.
inline constexpr std::array<Rgba8, 10> COLOR_PRESETS = {{
    {0, 0, 0, 255},
    {255, 255, 255, 255},
    {128, 128, 128, 255},
    {198, 40, 40, 255},
    {238, 123, 30, 255},
    {240, 190, 40, 255},
    {46, 125, 50, 255},
    {26, 79, 138, 255},
    {120, 40, 140, 255},
    {120, 80, 40, 255},
}};

// Picking "Testo" asks for the text picture again, since it may be stale.
void choose_tool(AppState& state, Tool tool);

// The text picture carries the drawing colour, so a real change re-renders it.
void note_draw_color_change(AppState& state, Rgba8 before);

// The toolkit's straight float colour as the stored premultiplied bytes, and back.
Rgba8 premultiplied_from_straight(const std::array<float, 4>& straight);
std::array<float, 4> straight_floats(Rgba8 premultiplied);

// The selection in whole image pixels; none when inactive, without an image,
// or smaller than one pixel once clipped to the image.
struct PixelRect {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
std::optional<PixelRect> selection_pixel_rect(const AppState& state);

void select_all(AppState& state);
void crop_to_selection(AppState& state);
void clear_selected_pixels(AppState& state);

// Size fields. Units: 0 pixel, 1 percent, 2 centimetre.
inline constexpr uint8_t UNIT_PIXEL = 0;
inline constexpr uint8_t UNIT_PERCENT = 1;
inline constexpr uint8_t UNIT_CM = 2;

struct SizeUnit {
    const char* label;
    const char* format;  // the drag value's text, with its suffix
    float speed;
};
inline constexpr std::array<SizeUnit, 3> SIZE_UNITS = {{
    {"pixel", "%.2f px", 1.0f},
    {"%", "%.2f %%", 1.0f},
    {"cm", "%.2f cm", 0.05f},
}};

// The two fields in pixels of the open image, read in `unit`.
std::pair<double, double> size_fields_to_pixels(const AppState& state, uint8_t unit);
// Both fields re-expressed in the new unit, then the unit stored.
void change_resize_unit(AppState& state, uint8_t unit);
// After the picture's size changed (crop, trim, turn, border, undo …) the
// fields show the new size in their unit, unless the user is `editing` one:
// then what is typed stands, for the new picture.
void follow_image_size(AppState& state, bool editing);
// Keeps the other field in step with the one the user just edited.
void keep_proportions_update(AppState& state, bool width_changed, bool height_changed);
// The target size in whole pixels; past 2^32 − 1 both sides shrink by one
// factor so the longer is that.
std::pair<uint32_t, uint32_t> resize_target(const AppState& state);
// The size "Cambia misura" makes of the target: the same shape within the side limit.
SideLengths resize_made_size(const AppState& state);
std::string resize_target_label(const AppState& state);
void apply_resize(AppState& state);

struct TurnButton {
    const char* label;
    const char* hover;  // null: no hover text
    const char* description;
    RgbaImage (*operation)(const RgbaImage&);
};
extern const std::array<TurnButton, 5> TURN_BUTTONS;
void apply_turn(AppState& state, const TurnButton& button);

// Straightening. `angle_before` and `keep_before` are the controls' values
// at the start of the frame; the preview is made only when one changed.
void update_straighten_preview(AppState& state, float angle_before, bool keep_before);
bool can_apply_straighten(const AppState& state);
bool can_reset_straighten(const AppState& state);
void apply_straighten(AppState& state);
void reset_straighten(AppState& state);

void trim_empty_borders(AppState& state);
// A canvas `border` pixels wider on each side, filled with `color` (straight
// alpha), with the image laid over it.
RgbaImage bordered_image(const RgbaImage& image, uint32_t border, Rgba8 color);
void add_border(AppState& state);

}  // namespace pelorin
