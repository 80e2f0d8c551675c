#pragma once

// The Ritocca page's logic: the values its controls edit, the neutral test,
// the live preview on a reduced copy and the two buttons.

#include <cstdint>
#include <string>

#include "src/app/documento/app_state.h"
#include "src/ops/retouch.h"

namespace pelorin {

inline constexpr const char* EFFECT_LABELS[5] = {"Nessuno", "Bianco e nero", "Seppia", "Negativo",
                                                 "Bianco e nero netto"};

struct RetouchValues {
    Regola regola;
    float sharpen = 0.0f;
    float blur = 0.0f;
    float denoise = 0.0f;
    uint8_t effect = 0;
    uint8_t threshold = 128;
};

RetouchValues retouch_values(const AppState& state);
// Nothing to do: every adjustment 0 and no effect (the threshold alone
// changes nothing).
bool retouch_neutral(const RetouchValues& values);
// The text kept in preview_key for these values; differs whenever any of the
// six values does.
std::string retouch_key(const RetouchValues& values);

// Pulls the page's values into the ranges of their sliders.
void clamp_retouch_controls(AppState& state);

// The blur radius for a preview `preview_width` pixels wide of an image
// `image_width` wide, so the preview looks like the full result.
float preview_blur(float blur, uint32_t preview_width, uint32_t image_width);

// Recomputes or drops the preview when the values differ from those it was
// made for. Returns true when it changed the preview.
bool refresh_retouch_preview(AppState& state);

// "Azzera": every value back to neutral (the threshold stays), preview gone.
void reset_retouch(AppState& state);
// "Applica": the retouch of the whole image as a job, then the page is reset.
void apply_retouch_values(AppState& state);

}  // namespace pelorin
