#pragma once

// Grey pictures tagged with an orientation, as PNG, TIFF and WebP files: a
// reader holds the least beside such a picture, so what it takes to place
// the rows upright shows most. For the memory tests and the orientation
// benchmark.

#include <tiffio.h>
#include <webp/encode.h>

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

// A lossy WebP, whose decoder holds a few rows of blocks beside the picture
// (a lossless one holds a second picture of its own), tagged in an EXIF
// chunk. Empty when it cannot be encoded.
inline std::vector<uint8_t> grey_webp(uint32_t width, uint32_t height, uint16_t orientation) {
    const std::vector<uint8_t> grey = grey_pixels(width, height);
    std::vector<uint8_t> rgb(grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i) {
        std::fill_n(rgb.begin() + static_cast<ptrdiff_t>(i * 3), 3, grey[i]);
    }
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                      static_cast<int>(width) * 3, 50, &out);
    if (size == 0) {
        return {};
    }
    const std::vector<uint8_t> plain(out, out + size);
    WebPFree(out);
    return webp_with_exif(plain, width, height, orientation_block(orientation, true));
}

// A TIFF of one bit a pixel, which libtiff's RGBA interface reads whole (the
// grey levels of grey_pixels from 128 up are white), in one strip; written
// through a file at `path`.
inline std::vector<uint8_t> bilevel_tiff(const fs::path& path, uint32_t width, uint32_t height,
                                         uint16_t orientation) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return {};
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    const std::vector<uint8_t> grey = grey_pixels(width, height);
    const size_t row_bytes = (size_t{width} + 7) / 8;
    std::vector<uint8_t> bits(row_bytes * height);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            if (grey[y * width + x] >= 128) {
                bits[y * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    TIFFWriteEncodedStrip(tif, 0, bits.data(), static_cast<tmsize_t>(bits.size()));
    TIFFClose(tif);
    return read_bytes(path);
}

// The TIFF, written through a file at `path`, of one strip, or of one row
// of tiles `tile_width` wide and 16 high, compressed with `compression`.
// libtiff reads one uncompressed strip as strips of a row or so; a
// compressed one is read whole.
inline std::vector<uint8_t> grey_tiff(const fs::path& path, uint32_t width, uint32_t height,
                                      uint16_t orientation, uint32_t tile_width = 0,
                                      uint16_t compression = COMPRESSION_NONE) {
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
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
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
