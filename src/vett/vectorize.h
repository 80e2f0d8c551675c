#pragma once

// The program's side of the vectoriser: the presets offered on the page, the
// options they fill in, and the call the vectorise job makes.

#include <array>
#include <cstdint>

#include "src/base/result.h"
#include "src/vett/vector_options.h"
#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace pelorin {

struct VectorPreset {
    const char* label;  // shown on the page
    const char* id;     // the vectoriser's preset id
};

inline constexpr std::array<VectorPreset, 14> VECTOR_PRESETS = {{
    {"Logo a colori piatti", "flat logo"},
    {"Disegno a 6 colori", "6 colors"},
    {"Disegno a 3 colori", "3 colors"},
    {"Disegno a 16 colori", "16 colors"},
    {"Colori automatici", "auto color"},
    {"Foto (pochi colori)", "low fidelity photo"},
    {"Foto (molti colori)", "high fidelity photo"},
    {"Toni di grigio", "shades of gray"},
    {"Logo in bianco e nero", "black and white logo"},
    {"Disegno a linee", "line art"},
    {"Schizzo", "sketched art"},
    {"Sagome", "silhouettes"},
    {"Disegno tecnico", "technical drawing"},
    {"Solo contorni (linee)", "outline"},
}};

inline constexpr uint64_t VECTOR_PIXEL_CAP = 33'554'432;  // 32 Mi pixels
inline constexpr uint64_t VECTOR_ANCHOR_BUDGET = 2'000'000;
inline constexpr uint8_t NEAR_WHITE = 236;

void apply_vector_preset(VectorOptions& options, uint64_t row);

// Size the front end traces a picture of w × h at: scaled down over the pixel
// cap (each side also kept within the resize limit), unchanged otherwise.
std::pair<uint32_t, uint32_t> vector_trace_size(uint32_t width, uint32_t height);

// The trace parameters of the options' preset row with the page's overrides.
trace::TraceParams vector_trace_params(const VectorOptions& options);

// Never changes the image; an Italian error text when no shape comes out.
Result<trace::VectorDocument> vectorize_image(const RgbaImage& image, const VectorOptions& options);

}  // namespace pelorin
