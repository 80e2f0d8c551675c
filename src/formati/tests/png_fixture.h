#pragma once

// Writes PNG files in any layout libpng knows (palettes, 1 to 16 bits,
// interlacing, tRNS) for the tests, the benchmarks and the fuzz corpus; the
// program's own encoder writes 8-bit RGBA only.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pelorin::testing {

struct PngFixture {
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = 8;
    int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    int interlace = PNG_INTERLACE_NONE;
    const uint8_t* rows = nullptr;  // `height` rows, `row_bytes` apart
    size_t row_bytes = 0;
    const png_color* palette = nullptr;
    int palette_size = 0;
    bool trns = false;  // a tRNS chunk from trans / trans_colour
    const png_byte* trans = nullptr;
    int trans_size = 0;
    const png_color_16* trans_colour = nullptr;
    int compression_level = -1;  // below 0: libpng's default
};

// C-style: libpng may jump out of here. False when the file cannot be written.
inline bool write_png_fixture(const char* path, const PngFixture& spec) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // panoramas too
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (spec.compression_level >= 0) {
        png_set_compression_level(png, spec.compression_level);
    }
    if (spec.palette != nullptr) {
        png_set_PLTE(png, info, spec.palette, spec.palette_size);
    }
    if (spec.trns) {
        png_set_tRNS(png, info, spec.trans, spec.trans_size, spec.trans_colour);
    }
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < spec.height; ++y) {
            png_write_row(png, spec.rows + y * spec.row_bytes);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace pelorin::testing
