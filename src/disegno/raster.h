#pragma once

// Anti-aliased vector shapes rendered into a small premultiplied pixmap, and
// the colour conversions between straight and premultiplied alpha. The 2D
// rasteriser's own pixel layout (native-endian ARGB words with their own row
// stride) stays inside raster.cpp.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "src/base/straight_alpha.h"

namespace pelorin {

using Rgba8 = std::array<uint8_t, 4>;

// Premultiplied R, G, B, A bytes, rows top to bottom, no padding.
struct PremultipliedPixmap {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* at(uint32_t x, uint32_t y) const {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
};

struct RasterPoint {
    double x = 0.0;
    double y = 0.0;
};

enum class RasterPathKind : uint8_t {
    Polyline,   // move to the first point, line to each further one
    Rectangle,  // the box spanned by points[0] and points[1]
    Oval,       // the ellipse inscribed in that box
};

struct RasterPath {
    RasterPathKind kind = RasterPathKind::Polyline;
    std::vector<RasterPoint> points;
};

struct RasterPaint {
    Rgba8 color{0, 0, 0, 255};  // straight alpha
    bool fill = false;          // non-zero fill; otherwise a stroke
    double line_width = 1.0;    // round caps and joins
};

// The rasteriser's largest surface side.
inline constexpr uint32_t MAX_RASTER_SIDE = 32767;

// Renders `path` shifted by (dx, dy) into a transparent width × height
// pixmap, anti-aliased, source-over. None when the size is 0 or the
// rasteriser cannot make a surface that large.
std::optional<PremultipliedPixmap> rasterize_path(const RasterPath& path, const RasterPaint& paint,
                                                  uint32_t width, uint32_t height, double dx,
                                                  double dy);

// The same width × height area in tiles of at most tile_width × tile_height
// pixels, each handed to `use` with its offset in the area; tiles that a
// stroked polyline cannot reach are skipped. Tiles as wide as the area give
// the pixels of one whole pixmap, without its memory; narrower tiles (needed
// beyond the rasteriser's side limit) may smooth edges a level differently.
// False when the rasteriser fails.
using RasterTileUse = std::function<void(const PremultipliedPixmap& tile, uint32_t x, uint32_t y)>;
bool rasterize_path_tiles(const RasterPath& path, const RasterPaint& paint, uint32_t width,
                          uint32_t height, double dx, double dy, uint32_t tile_width,
                          uint32_t tile_height, const RasterTileUse& use);

// Each channel times alpha / 255, rounded.
Rgba8 premultiply(Rgba8 straight);

}  // namespace pelorin
