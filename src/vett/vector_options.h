#pragma once

// The vectorise page's options, filled from a preset row and then adjusted
// on the page.

#include <cstdint>

namespace pelorin {

struct VectorOptions {
    uint64_t preset = 0;  // row of VECTOR_PRESETS
    double paths = 50.0;  // curve precision 0..100
    double corners = 75.0;
    uint32_t colors = 8;
    uint32_t noise = 25;  // speck size in pixels
    bool centerline = false;
    bool skip_white = false;
    bool straight_and_circles = false;
    bool operator==(const VectorOptions&) const = default;
};

}  // namespace pelorin
