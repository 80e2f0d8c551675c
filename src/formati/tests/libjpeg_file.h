#pragma once

// A JPEG written by libjpeg itself with its memory destination: what the
// program's writer would make (with no resolution, as it writes none), or
// what it never makes (progressive scans, CMYK). The pixels' bytes are the
// samples: RGBX, or CMYK when asked.

#include <cstdio>
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "src/formati/formati.h"

namespace pelorin::testing {

inline std::vector<uint8_t> libjpeg_file(const RgbaImage& image, int quality,
                                         bool progressive = false, bool cmyk = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = image.width;
    c.image_height = image.height;
    c.input_components = 4;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_set_defaults(&c);
    if (cmyk) {
        jpeg_set_colorspace(&c, JCS_CMYK);
    }
    if (progressive) {
        jpeg_simple_progression(&c);
    }
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 0;
    c.X_density = 1;
    c.Y_density = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.at(0, c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> file(out, out + size);
    std::free(out);
    return file;
}

}  // namespace pelorin::testing
