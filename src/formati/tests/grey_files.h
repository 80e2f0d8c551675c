#pragma once

// Grey pictures tagged with an orientation, as PNG and TIFF files: a reader
// holds the least beside such a picture, so what it takes to place the rows
// upright shows most. For the memory tests and the orientation benchmark.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/png_fixture.h"
#include "src/formati/tests/test_files.h"

namespace pelorin::testing {

// Grey levels that differ from each neighbour's, row after row.
inline std::vector<uint8_t> grey_pixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7 + i / width);
    }
    return pixels;
}

// The PNG, written through a file at `path`, with an eXIf chunk of
// `orientation`; interlaced when asked. Empty when it cannot be written.
inline std::vector<uint8_t> grey_png(const fs::path& path, uint32_t width, uint32_t height,
                                     uint16_t orientation, bool interlaced = false) {
    const std::vector<uint8_t> pixels = grey_pixels(width, height);
    PngFixture spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = PNG_COLOR_TYPE_GRAY;
    spec.interlace = interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    spec.rows = pixels.data();
    spec.row_bytes = width;
    if (!write_png_fixture(path.c_str(), spec)) {
        return {};
    }
    return png_with_exif(read_bytes(path), orientation_block(orientation, true));
}

// The TIFF, written through a file at `path`, of one strip, or of one row
// of tiles `tile_width` wide and 16 high.
inline std::vector<uint8_t> grey_tiff(const fs::path& path, uint32_t width, uint32_t height,
                                      uint16_t orientation, uint32_t tile_width = 0) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return {};
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    const std::vector<uint8_t> pixels = grey_pixels(width, height);
    if (tile_width > 0) {
        constexpr uint32_t TILE_HEIGHT = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile_width);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, TILE_HEIGHT);
        std::vector<uint8_t> tile(size_t{tile_width} * TILE_HEIGHT);
        for (uint32_t tx = 0; tx < width; tx += tile_width) {
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t y = 0; y < std::min(height, TILE_HEIGHT); ++y) {
                for (uint32_t x = tx; x < std::min(width, tx + tile_width); ++x) {
                    tile[size_t{y} * tile_width + (x - tx)] = pixels[size_t{y} * width + x];
                }
            }
            TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, tx, 0, 0, 0), tile.data(),
                                 static_cast<tmsize_t>(tile.size()));
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(pixels.data()),
                              static_cast<tmsize_t>(pixels.size()));
    }
    TIFFClose(tif);
    return read_bytes(path);
}

}  // namespace pelorin::testing
