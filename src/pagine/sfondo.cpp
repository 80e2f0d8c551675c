/*
 * Carries out the Sfondo page's actions and converts colours between the editor's straight floats
 * and the state's premultiplied bytes. Each action returns early without an open document. An
 * action either starts a background job or pushes a new image onto the history with its label.
 */
#include "src/pagine/sfondo.h"

#include <algorithm>
#include <cmath>

#include "src/app/documento/document.h"
#include "src/app/documento/jobs.h"
#include "src/base/straight_alpha.h"
#include "src/ops/colors.h"
#include "src/ops/geometry.h"

namespace pelorin {

Rgb straight_rgb(const Rgba8& c) {
    const Rgba8 s = unpremultiply(c);
    return Rgb{s[0], s[1], s[2]};
}

void clamp_background_tolerance(AppState& state) {
    float& t = state.background_tolerance;
    // NaN becomes 0; any other value is held to the slider's range of 0 to 100.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 100.0f);
}

void start_auto_background(AppState& state) {
    if (!state.document) {
        return;
    }
    spawn_auto_background_job(state, "Togli sfondo…", "Togli sfondo", state.background_tolerance);
}

void trim_empty_border(AppState& state) {
    if (!state.document) {
        return;
    }
    push_history(state, trim_transparent(state.document->image), "Togli i bordi vuoti");
    // Trimming can change the image's size, so the view is asked to fit the window again.
    state.fit_to_window = true;
}

void fill_transparency(AppState& state) {
    if (!state.document) {
        return;
    }
    // The stored fill colour is premultiplied; flatten_onto_color receives the straight colour it
    // stands for.
    Rgb color = straight_rgb(state.background_fill_color);
    push_history(state, flatten_onto_color(state.document->image, color), "Riempi lo sfondo");
}

}  // namespace pelorin

namespace pelorin {

std::array<float, 4> editor_color(const Rgba8& premultiplied) {
    Rgb straight = straight_rgb(premultiplied);
    return {straight[0] / 255.0f, straight[1] / 255.0f, straight[2] / 255.0f,
            premultiplied[3] / 255.0f};
}

Rgba8 premultiplied_color(const std::array<float, 4>& straight) {
    // NaN becomes 0 and each channel is held to 0…1. The rounded alpha scales each colour channel.
    // For example, red 1.0 at alpha 0.5 gives alpha round(127.5) = 128 and red 128, so no channel
    // exceeds alpha.
    auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(double{v}, 0.0, 1.0); };
    double alpha = std::round(unit(straight[3]) * 255.0);
    Rgba8 out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<uint8_t>(std::round(unit(straight[i]) * alpha));
    }
    out[3] = static_cast<uint8_t>(alpha);
    return out;
}

}  // namespace pelorin
