#pragma once

// The vectorise page's options. Filled from a preset by the vectoriser's
// front end; the defaults here only matter until it does.

#include <cstdint>

namespace pelorin {

struct VectorOptions {
    uint64_t preset = 0;
    double paths = 50.0;
    double corners = 75.0;
    uint32_t colors = 8;
    uint32_t noise = 25;
    bool centerline = false;
    bool skip_white = false;
    bool straight_and_circles = false;
};

}  // namespace pelorin
