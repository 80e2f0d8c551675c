#pragma once

// A closed polygon on the pixel-corner lattice, as the contour tracer gives it
// and the sub-pixel refinement takes it.

#include <cstdint>
#include <vector>

namespace trace {

// Vertex (x, y) is the top-left corner of pixel (x, y). Signed so that the
// neighbours of vertices on the image border (x − 1 at x = 0) stay exact.
struct ContourPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const ContourPoint&) const = default;
};

struct Contour {
    // Only the vertices where the direction changes; the last joins the first.
    std::vector<ContourPoint> points;
    // Twice the signed area (y down): positive for an outer boundary
    // (clockwise on screen), zero or negative for a hole.
    int64_t doubled_area = 0;
    bool operator==(const Contour&) const = default;
};

}  // namespace trace
