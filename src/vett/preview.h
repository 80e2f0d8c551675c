#pragma once

// A raster picture of a vectorised document for the central view.

#include <cstdint>
#include <optional>

#include "src/base/result.h"
#include "trace/src/params/records.h"

namespace pelorin {

// Straight channel of a premultiplied one at alpha 1..254.
uint8_t straight_channel(uint8_t premultiplied, uint8_t alpha);

// Sides the rasteriser accepts.
inline constexpr uint32_t PREVIEW_MAX_SIDE = 32767;

// `width` pixels wide (0 counts as 1), the height in proportion; none when a
// side would exceed what the rasteriser takes. With `lines_only` every shape
// is outlined one output pixel wide in dark grey.
std::optional<RgbaImage> render_vector_preview(const trace::VectorDocument& document,
                                               uint32_t width, bool lines_only);

}  // namespace pelorin
