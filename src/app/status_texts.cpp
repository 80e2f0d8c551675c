/*
 * Formats the status bar's texts with snprintf into fixed buffers. Centimetres are pixels / dpi *
 * 2.54: 300 px at 72.9 dpi gives 10.45, printed 10.5, while the dpi itself prints truncated as 72.
 */
#include "src/app/status_texts.h"

#include <cmath>
#include <cstdio>

namespace pelorin {

namespace {

// Whole dpi as shown: truncated, negative and NaN values as 0.
uint32_t whole_dpi(float dpi) {
    if (!(dpi > 0.0f)) {
        return 0;
    }
    // A float at or past 2^32 would make the cast undefined; it prints as the largest uint32_t
    // instead.
    if (dpi >= 4294967295.0f) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(dpi);
}

}  // namespace

std::string image_size_text(uint32_t width, uint32_t height, float dpi) {
    float wcm = static_cast<float>(width) / dpi * 2.54f;
    float hcm = static_cast<float>(height) / dpi * 2.54f;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%u × %u px  (%.1f × %.1f cm a %u dpi)", width, height,
                  double(wcm), double(hcm), whole_dpi(dpi));
    return buf;
}

std::string zoom_text(float zoom) {
    char buf[64];
    // 0.4567 becomes 45.67, which %.0f rounds to 46.
    std::snprintf(buf, sizeof buf, "zoom %.0f%%", double(zoom * 100.0f));
    return buf;
}

std::string hover_text(std::array<uint32_t, 2> pixel, std::array<uint8_t, 4> color) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "x %u  y %u  #%02X%02X%02X", pixel[0], pixel[1], color[0],
                  color[1], color[2]);
    return buf;
}

}  // namespace pelorin
