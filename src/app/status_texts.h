#pragma once

// The texts of the status bar's right-hand side.

#include <array>
#include <cstdint>
#include <string>

namespace pelorin {

// "2000 × 1000 px  (20.0 × 10.0 cm a 254 dpi)"
std::string image_size_text(uint32_t width, uint32_t height, float dpi);
// "zoom 46%"
std::string zoom_text(float zoom);
// "x 12  y 7  #FF0000"
std::string hover_text(std::array<uint32_t, 2> pixel, std::array<uint8_t, 4> color);

}  // namespace pelorin
