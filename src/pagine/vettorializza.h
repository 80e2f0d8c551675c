#pragma once

// The Vettorializza page's logic: option ranges, the preset pick, starting
// the job, the result's numbers and the page's buttons.

#include <cstdint>
#include <string>
#include <vector>

#include "src/base/result.h"
#include "src/vett/vector_options.h"
#include "trace/src/params/records.h"

namespace pelorin {

struct AppState;

inline constexpr uint32_t VECTOR_COLORS_MIN = 2;
inline constexpr uint32_t VECTOR_COLORS_MAX = 32;
inline constexpr uint32_t VECTOR_NOISE_MIN = 0;
inline constexpr uint32_t VECTOR_NOISE_MAX = 200;
inline constexpr double VECTOR_SLIDER_MIN = 0.0;
inline constexpr double VECTOR_SLIDER_MAX = 100.0;
inline constexpr float REAL_WIDTH_MIN = 5.0f;
inline constexpr float REAL_WIDTH_MAX = 2000.0f;
inline constexpr float REAL_WIDTH_DEFAULT = 100.0f;
inline constexpr size_t VECTOR_SWATCH_LIMIT = 40;
inline constexpr const char* VECTORIZE_LABEL = "Vettorializzo (qualche secondo)…";

// Pulls the sliders' values into their ranges (a preset may set any value);
// a preset row past the table counts as the last one.
void clamp_vector_options(VectorOptions& options);

// After the combo: a row other than the current one fills the options from
// that preset; the current row leaves hand-made changes alone.
void pick_vector_preset(VectorOptions& options, uint64_t row);

// The drawing's real width in millimetres, held within 5 to 2000; a value
// that is not a number becomes the default.
float clamp_real_width(float mm);

// An open picture and no job running.
bool can_vectorize(const AppState& state);
// Starts the vectorise job on a copy of the picture and the options.
void start_vectorize(AppState& state);

struct VectorCounts {
    size_t shapes = 0;
    size_t colors = 0;  // distinct RGB colours among the shapes
    uint64_t anchors = 0;
};
VectorCounts vector_counts(const trace::VectorDocument& doc);
// "{} forme · {} colori · {} punti", each noun singular for one.
std::string vector_counts_text(const VectorCounts& counts);

// The shapes' distinct colours in order of first appearance, at most `limit`.
std::vector<Rgb> shape_colors(const trace::VectorDocument& doc, size_t limit);

// The height in millimetres for a picture of w × h pixels drawn `width_mm`
// wide, and its line "Altezza: {} mm" to the nearest whole millimetre.
float vector_height_mm(uint32_t width, uint32_t height, float width_mm);
std::string vector_height_text(float height_mm);

// "Salva il disegno a contorni (SVG)…": the save chooser for the drawing.
void open_svg_chooser(AppState& state);
// "Manda a Nodaria": the SVG goes along, and the hand-off page shows.
void go_to_handoff(AppState& state);

}  // namespace pelorin
