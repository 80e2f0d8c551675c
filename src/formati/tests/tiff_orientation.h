/*
 * Writes a TIFF of an RGBA picture's colour samples, with alpha dropped and the given orientation
 * tag, then returns the file's bytes read back from `path`. Tiles are filled 16 × 16 from the
 * picture and closed early. Strips and planes share one scanline loop, and planes run it once per
 * colour channel.
 */
#pragma once

// TIFF files of a picture tagged with an orientation, in each layout the
// reader takes its own way: RGB samples interleaved in strips or in tiles
// (read sample by sample) or in planes (read through libtiff's RGBA reader).

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace pelorin::testing {

enum class TiffLayout { Strips, Tiles, Planes };

// The file's bytes, written at `path`; strips of `rows_per_strip` rows (0:
// one strip), tiles of 16 × 16.
inline std::vector<uint8_t> tiff_with_orientation(const fs::path& path, const RgbaImage& image,
                                                  uint16_t orientation, TiffLayout layout,
                                                  uint32_t rows_per_strip = 0) {
    // An empty result means the file could not be opened for writing.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return {};
    }
    const bool planes = layout == TiffLayout::Planes;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    if (layout == TiffLayout::Tiles) {
        constexpr uint32_t SIDE = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, SIDE);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, SIDE);
        std::vector<uint8_t> tile(SIDE * SIDE * 3);
        for (uint32_t ty = 0; ty < image.height; ty += SIDE) {
            for (uint32_t tx = 0; tx < image.width; tx += SIDE) {
                // Cleared for each tile, so an edge tile holds zeros where it overhangs the
                // picture, not the previous tile's samples. For example, with width 37 the last
                // tile spans x 32–47 and x 37–47 stay zero.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < std::min(ty + SIDE, image.height); ++y) {
                    for (uint32_t x = tx; x < std::min(tx + SIDE, image.width); ++x) {
                        for (int c = 0; c < 3; ++c) {
                            tile[((y - ty) * SIDE + (x - tx)) * 3 + c] = image.at(x, y)[c];
                        }
                    }
                }
                // The tile's index comes from its top-left pixel.
                TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), tile.data(),
                                     static_cast<tmsize_t>(tile.size()));
            }
        }
        TIFFClose(tif);
        return read_bytes(path);
    }
    // A value of 0 means one strip holding every row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip == 0 ? image.height : rows_per_strip);
    std::vector<uint8_t> row(size_t{image.width} * 3);
    // Planes take three passes, one for each of channels 0, 1 and 2, each writing every row.
    // Interleaved samples take one pass.
    for (uint16_t plane = 0; plane < (planes ? 3 : 1); ++plane) {
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    if (planes && c == plane) {
                        // A plane's row holds one byte per pixel, so only its first `width` bytes
                        // are used.
                        row[x] = image.at(x, y)[c];
                    } else if (!planes) {
                        row[size_t{x} * 3 + c] = image.at(x, y)[c];
                    }
                }
            }
            TIFFWriteScanline(tif, row.data(), y, plane);
        }
    }
    // Closing ends the writing before the bytes are read back.
    TIFFClose(tif);
    return read_bytes(path);
}

}  // namespace pelorin::testing
