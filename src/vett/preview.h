#pragma once

// A raster picture of a vectorised document for the central view.

#include <cstdint>
#include <optional>

#include "src/base/result.h"
#include "trace/src/params/records.h"

namespace pelorin {

// Straight channel of a premultiplied one at alpha 1..254.
uint8_t straight_channel(uint8_t premultiplied, uint8_t alpha);

// Sides the rasteriser accepts, and the pixels its int-addressed buffer holds.
inline constexpr uint32_t PREVIEW_MAX_SIDE = 32767;
inline constexpr uint64_t PREVIEW_MAX_PIXELS = 536870911;

// `width` pixels wide (0 counts as 1), the height in proportion. A picture
// that would have a side above `max_side` (at most PREVIEW_MAX_SIDE) or more
// pixels than the rasteriser holds is drawn smaller, scaled to fit, so there
// is always something to show. With `lines_only` every shape is outlined one
// output pixel wide in dark grey.
std::optional<RgbaImage> render_vector_preview(const trace::VectorDocument& document,
                                               uint32_t width, bool lines_only,
                                               uint32_t max_side = PREVIEW_MAX_SIDE);

}  // namespace pelorin
