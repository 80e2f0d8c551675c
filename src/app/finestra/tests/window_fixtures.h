#pragma once

// Pictures and settings the whole-window tests start from.

#include <cstdint>
#include <filesystem>

#include "src/app/piattaforma/settings.h"
#include "src/base/result.h"

namespace pelorin::test_window {

// Red across, green down: any misplaced pixel shows.
inline RgbaImage photo(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
        }
    }
    return img;
}

// Choosers start in `folder`, without thumbnails.
inline Settings settings_in(const std::filesystem::path& folder) {
    Settings s;
    s.ultima_cartella = folder;
    s.anteprime = false;
    return s;
}

}  // namespace pelorin::test_window
