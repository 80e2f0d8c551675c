/*
 * Holds the Ritocca page's logic over the AppState fields its sliders edit. retouch_values gathers
 * those fields, and retouch_key turns them into a text. refresh_retouch_preview compares that text
 * with preview_key, so the reduced preview is rebuilt only when some value changed.
 * clamp_retouch_controls keeps the values in their slider ranges. apply_retouch_values copies the
 * values before reset_retouch clears them, then starts the full-size job with the copies.
 */
#include "src/pagine/ritocca.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/app/documento/jobs.h"
#include "src/ops/geometry.h"

namespace pelorin {

RetouchValues retouch_values(const AppState& state) {
    return RetouchValues{state.regola,  state.sharpen, state.blur,
                         state.denoise, state.effect,  state.threshold};
}

bool retouch_neutral(const RetouchValues& v) {
    return v.regola == Regola{} && v.sharpen == 0.0f && v.blur == 0.0f && v.denoise == 0.0f &&
           v.effect == 0;
}

// %.9g prints enough digits to tell any two different floats apart, so changing any of the six
// values changes the key; the 160-byte buffer holds the whole tail.
std::string retouch_key(const RetouchValues& v) {
    char tail[160];
    std::snprintf(tail, sizeof tail,
                  " nitidezza %.9g sfocatura %.9g rumore %.9g effetto %u soglia %u", v.sharpen,
                  v.blur, v.denoise, unsigned{v.effect}, unsigned{v.threshold});
    return "ritocco " + regola_text(v.regola) + tail;
}

namespace {

// std::clamp would return NaN unchanged because every comparison with it is false, so NaN is
// mapped to 0 first.
float clamp_value(float value, float low, float high) {
    if (std::isnan(value)) {
        return 0.0f;
    }
    return std::clamp(value, low, high);
}

}  // namespace

void clamp_retouch_controls(AppState& state) {
    for (float* value : {&state.regola.luminosita, &state.regola.contrasto, &state.regola.ombre,
                         &state.regola.saturazione, &state.regola.tinta}) {
        *value = clamp_value(*value, -100.0f, 100.0f);
    }
    state.sharpen = clamp_value(state.sharpen, 0.0f, 100.0f);
    state.blur = clamp_value(state.blur, 0.0f, 20.0f);
    state.denoise = clamp_value(state.denoise, 0.0f, 100.0f);
    // An effect outside the five labelled ones falls back to 0, "Nessuno".
    if (state.effect > 4) {
        state.effect = 0;
    }
    state.threshold = std::clamp<uint8_t>(state.threshold, 1, 254);
}

// The radius is scaled by the preview's share of the full width. For example, blur 10 on a
// 4000-pixel image with a 1000-pixel preview gives 2.5. A zero image width leaves the radius as
// given instead of dividing by zero.
float preview_blur(float blur, uint32_t preview_width, uint32_t image_width) {
    if (image_width == 0) {
        return blur;
    }
    return blur * (static_cast<float>(preview_width) / static_cast<float>(image_width));
}

bool refresh_retouch_preview(AppState& state) {
    if (!state.document) {
        return false;
    }
    RetouchValues values = retouch_values(state);
    std::string key = retouch_key(values);
    // A matching key means the preview already shows these values; returning false leaves
    // preview_dirty untouched.
    if (key == state.preview_key) {
        return false;
    }
    state.preview_key = std::move(key);
    // Neutral values drop the preview, so the unaltered image shows.
    if (retouch_neutral(values)) {
        state.preview_picture.reset();
    } else {
        const RgbaImage& image = state.document->image;
        RgbaImage small = preview_image(image);
        float blur = preview_blur(values.blur, small.width, image.width);
        state.preview_picture = apply_retouch(small, values.regola, values.effect, values.threshold,
                                              values.sharpen, blur, values.denoise);
    }
    state.preview_dirty = true;
    return true;
}

void reset_retouch(AppState& state) {
    state.effect = 0;
    state.regola = Regola{};
    state.sharpen = 0.0f;
    state.blur = 0.0f;
    state.denoise = 0.0f;
    state.preview_key.clear();
    state.preview_picture.reset();
    state.preview_dirty = true;
}

void apply_retouch_values(AppState& state) {
    RetouchValues values = retouch_values(state);
    // The values were read before this reset, which zeroes them but keeps the threshold; without a
    // document only the reset happens.
    reset_retouch(state);
    if (state.document) {
        spawn_retouch_job(state, "Ritocco…", "Ritocco", values.regola, values.sharpen, values.blur,
                          values.denoise, values.effect, values.threshold);
    }
}

}  // namespace pelorin
