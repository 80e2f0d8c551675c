/*
 * Tests the image codecs end to end. Images are saved or encoded with save_image_file and
 * encode_image, then read back with load_image_file, load_image_bytes or load_image_to_fit. The
 * results are compared byte for byte with the source, or with what libjpeg, libpng, libtiff and
 * libwebp produce themselves. Fixtures come from three places: the project's own encoder, the
 * codec libraries called directly (write_png_fixture, write_cmyk_jpeg, write_tiff), or BMP, ICO
 * and TGA byte streams assembled by hand. Other tests check that truncated, oversized, empty,
 * misnamed or unreadable inputs fail with the expected Italian messages instead of crashing or
 * blocking.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "src/formati/decoder_reasons.h"
#include "src/formati/formati.h"
#include "src/formati/tests/libjpeg_file.h"
#include "src/formati/tests/png_fixture.h"
#include "src/formati/tests/test_files.h"
#include "src/ops/colors.h"

namespace pelorin {
namespace {

using testing::ScratchFolder;
using testing::write_png_fixture;

// Uses EXPECT rather than ASSERT, so a failed load records its error and returns an empty image.
// Loops over several formats then go on and report each format separately.
RgbaImage load_ok(const fs::path& p) {
    Result<RgbaImage> r = load_image_file(p);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : RgbaImage{};
}

TEST(RoundTrip, LosslessFormatsGiveBackEveryByte) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    // Each of these formats must give back the exact RGBA bytes of the 7 × 5 sample and mark the
    // result as sRGB. Lossy formats are left to the next test.
    for (const char* ext : {"png", "tif", "tga", "webp", "ico"}) {
        SaveOptions options;
        options.extension = ext;
        // The target has no extension, so the saved name is built from options.extension: "prova"
        // becomes "prova.png", "prova.tif" and so on, as the check below shows.
        Result<fs::path> saved = save_image_file(image, dir / "prova", options);
        ASSERT_TRUE(saved.ok()) << ext << ": " << saved.error();
        EXPECT_EQ(saved.value(), dir / (std::string("prova.") + ext));
        RgbaImage back = load_ok(saved.value());
        EXPECT_EQ(back.width, 7u) << ext;
        EXPECT_EQ(back.height, 5u) << ext;
        EXPECT_TRUE(back.pixels == image.pixels) << ext;
        EXPECT_TRUE(back.srgb) << ext;
    }
}

TEST(RoundTrip, EveryOfferedFormatLoadsBackAtItsSize) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    // Lossy formats are included here, so only the size is checked, along with whether the file is
    // recognised as an image, not the pixels.
    for (const FormatChoice& choice : FORMAT_CHOICES) {
        SaveOptions options;
        options.extension = choice.extension;
        // The ".png" in the base name does not fix the format; options.extension does.
        Result<fs::path> saved = save_image_file(image, dir / "x.png", options);
        ASSERT_TRUE(saved.ok()) << choice.extension << ": " << saved.error();
        EXPECT_TRUE(is_image_file(saved.value()));
        RgbaImage back = load_ok(saved.value());
        EXPECT_EQ(back.width, 7u) << choice.extension;
        EXPECT_EQ(back.height, 5u) << choice.extension;
    }
}

TEST(Flatten, JpegAndBmpCompositeOverTheBackground) {
    ScratchFolder dir;
    // Half-transparent red over white: green and blue each become about 255 × (1 − 128/255) = 127,
    // while red stays 255.
    RgbaImage red = RgbaImage::filled(16, 16, 255, 0, 0, 128);
    SaveOptions options;
    options.background = Rgb{255, 255, 255};
    options.extension = "bmp";
    RgbaImage bmp = load_ok(save_image_file(red, dir / "a", options).value());
    // BMP keeps no alpha but is lossless, so its pixels must equal flatten_onto_color exactly.
    EXPECT_EQ(bmp.pixels, flatten_onto_color(red, options.background).pixels);
    // An upper-case extension comes back lower-case in the saved name, "a.jpg".
    options.extension = "JPG";
    Result<fs::path> jpg = save_image_file(red, dir / "a", options);
    ASSERT_TRUE(jpg.ok());
    EXPECT_EQ(jpg.value(), dir / "a.jpg");
    RgbaImage back = load_ok(jpg.value());
    const uint8_t* p = back.at(8, 8);
    // JPEG is lossy, so the expected 255, 127, 127 gets a small tolerance. Alpha is always 255
    // after flattening.
    EXPECT_GE(p[0], 250);
    EXPECT_NEAR(p[1], 127, 4);
    EXPECT_NEAR(p[2], 127, 4);
    EXPECT_EQ(p[3], 255);
}

// Only the rows that are not opaque are composited now; the file must be the
// one that compositing the whole picture first gives.
TEST(Jpeg, SavingWithoutAWholeCompositedCopyKeepsTheBytes) {
    // The sides are 37 × 53, so x == 20 exists and neither side is a multiple of the JPEG block
    // size. The half-transparent rows reach alpha 36 × 6 = 216 at the last column, so x * 6 never
    // wraps.
    RgbaImage image = RgbaImage::filled(37, 53);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(x * y);
            // Opaque rows, rows with one clear pixel and half-transparent rows.
            p[3] =
                y % 3 == 0 ? 255 : (y % 3 == 1 ? (x == 20 ? 0 : 255) : static_cast<uint8_t>(x * 6));
        }
    }
    for (Rgb background : {Rgb{255, 255, 255}, Rgb{10, 200, 90}}) {
        SaveOptions options;
        options.extension = "jpg";
        options.quality = 87;
        options.background = background;
        // For both a white and a coloured background, the file must be byte-identical whether the
        // encoder flattens internally or is given an already flattened image.
        EXPECT_EQ(encode_image(image, options).value(),
                  encode_image(flatten_onto_color(image, background), options).value());
        // Once every pixel is opaque, the background must not matter: flattening again onto black
        // must not change a single byte of the file.
        RgbaImage opaque = flatten_onto_color(image, background);
        EXPECT_EQ(encode_image(opaque, options).value(),
                  encode_image(flatten_onto_color(opaque, Rgb{0, 0, 0}), options).value());
    }
}

TEST(Jpeg, QualityIsClampedAndNoMetadataIsWritten) {
    RgbaImage image = testing::sample_image();
    SaveOptions options;
    options.extension = "jpg";
    // quality is stored as uint8_t, so 150 still fits and tests the upper clamp rather than a
    // wrap-around.
    auto encoded = [&](int q) {
        options.quality = static_cast<uint8_t>(q);
        return encode_image(image, options).value();
    };
    // Out-of-range qualities must give the same file as the nearest valid one: 0 acts as 1 and 150
    // as 100.
    EXPECT_EQ(encoded(0), encoded(1));
    EXPECT_EQ(encoded(150), encoded(100));
    EXPECT_NE(encoded(1), encoded(100));
    std::vector<uint8_t> bytes = encoded(90);
    // JFIF APP0 with density unit 0; no Exif APP1.
    ASSERT_GT(bytes.size(), 20u);
    // Offset 6 skips SOI (2 bytes), the APP0 marker (2) and its length (2), so "JFIF" plus its
    // terminating zero occupies bytes 6–10. After the two version bytes, byte 13 is the density
    // unit.
    EXPECT_EQ(std::memcmp(bytes.data() + 6, "JFIF", 5), 0);
    EXPECT_EQ(bytes[13], 0);
    const std::string_view exif = "Exif";
    // No "Exif" anywhere in the file means no Exif APP1 segment was written.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), exif.begin(), exif.end()), bytes.end());
}

// The encoder writes into a buffer of its own: the file is the one libjpeg's
// memory destination gives, for small files and for ones that outgrow the
// first buffer several times.
TEST(Jpeg, OwnOutputBufferWritesTheLibrarysBytes) {
    // 613 × 411 pseudo-random bytes compress badly, which gives a large file at high quality.
    RgbaImage noisy = RgbaImage::filled(613, 411);
    for (size_t i = 0; i < noisy.pixels.size(); ++i) {
        // The product is computed in size_t, and bits 13 to 20 of it become each byte.
        noisy.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    const RgbaImage images[] = {testing::sample_image(), noisy};
    SaveOptions options;
    options.extension = "jpg";
    for (const RgbaImage& image : images) {
        // The reference is libjpeg fed the flattened image, while encode_image gets the original,
        // so the flattening step is part of what must match.
        const RgbaImage opaque = flatten_onto_color(image, options.background);
        for (int quality : {1, 50, 90, 100}) {
            options.quality = static_cast<uint8_t>(quality);
            Result<std::vector<uint8_t>> ours = encode_image(image, options);
            ASSERT_TRUE(ours.ok()) << ours.error();
            EXPECT_TRUE(ours.value() == testing::libjpeg_file(opaque, quality))
                << image.width << " " << quality;
        }
    }
    // Confirms that the noisy image at quality 100 really exceeds 4 << 16 = 262144 bytes. This
    // means the comparison above covers a file far larger than the sample's.
    EXPECT_GT(testing::libjpeg_file(flatten_onto_color(noisy, options.background), 100).size(),
              4 << 16);
}

TEST(Ico, LargeImagesAreScaledToFit) {
    ScratchFolder dir;
    SaveOptions options;
    options.extension = "ico";
    // Expected sizes: a longer side above 256 is brought down to 256 and the other side scaled
    // with it. For example, 1000 × 200 becomes 256 × (200 · 256/1000 = 51.2 → 51), and 300 × 1
    // keeps its height of 1. Sides of 256 or less are left alone.
    const struct {
        uint32_t w, h, ew, eh;
    } cases[] = {{1000, 200, 256, 51}, {256, 256, 256, 256}, {300, 1, 256, 1}, {10, 20, 10, 20}};
    for (const auto& c : cases) {
        RgbaImage image = RgbaImage::filled(c.w, c.h, 10, 20, 30, 255);
        RgbaImage back = load_ok(save_image_file(image, dir / "i.ico", options).value());
        EXPECT_EQ(back.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(back.height, c.eh) << c.w << "x" << c.h;
    }
}

TEST(Gif, FewColoursKeepAnExactPalette) {
    ScratchFolder dir;
    RgbaImage image = RgbaImage::filled(9, 6);
    // Five colours, one of them fully transparent with zero RGB, so an exact palette must also
    // keep transparency.
    const uint8_t colours[5][4] = {
        {0, 0, 0, 0}, {255, 0, 0, 255}, {1, 2, 3, 255}, {250, 251, 252, 255}, {10, 200, 30, 255}};
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            // (x·7 + y·3) mod 5 cycles through all five colours across the 9 × 6 grid.
            std::memcpy(image.at(x, y), colours[(x * 7 + y * 3) % 5], 4);
        }
    }
    SaveOptions options;
    options.extension = "gif";
    RgbaImage back = load_ok(save_image_file(image, dir / "g", options).value());
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(Gif, ManyColoursAreQuantisedClosely) {
    RgbaImage image = RgbaImage::filled(64, 64);
    // Red and green step by 4 per pixel and blue by 2 per unit of x+y. That is far more colours
    // than a GIF palette's 256 entries, so quantisation is forced.
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = static_cast<uint8_t>((x + y) * 2);
            p[3] = 255;
        }
    }
    SaveOptions options;
    options.extension = "gif";
    std::vector<uint8_t> bytes = encode_image(image, options).value();
    RgbaImage back = load_image_bytes(bytes.data(), bytes.size(), "g.gif").value();
    ASSERT_EQ(back.pixels.size(), image.pixels.size());
    long worst = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        // Tracks the largest absolute difference over every channel of every pixel, alpha
        // included.
        worst = std::max<long>(worst, std::labs(long{back.pixels[i]} - image.pixels[i]));
    }
    EXPECT_LE(worst, 24);
    // Quantisation must be deterministic: encoding the same image twice gives the same bytes.
    EXPECT_EQ(encode_image(image, options).value(), bytes);  // same input, same file
}

// --- fixtures written with the codec libraries themselves ---

TEST(Png, PaletteWithTransparencyAndSixteenBitLoad) {
    ScratchFolder dir;
    // 4-bit palette, 3 × 2, with tRNS on two entries; interlaced.
    png_color palette[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Alpha is given for palette entries 0 and 1 only. Entry 2 has no tRNS value and so loads
    // opaque.
    png_byte trans[2] = {0, 100};
    // Two 4-bit indices per byte, high nibble first. The top row is 0, 1, 2 plus a padding nibble;
    // the bottom row is 2, 1, 0.
    uint8_t rows4[2][2] = {{0x01, 0x20}, {0x21, 0x00}};
    ASSERT_TRUE(write_png_fixture((dir / "pal.png").c_str(), {.width = 3,
                                                              .height = 2,
                                                              .bit_depth = 4,
                                                              .color_type = PNG_COLOR_TYPE_PALETTE,
                                                              .interlace = PNG_INTERLACE_ADAM7,
                                                              .rows = &rows4[0][0],
                                                              .row_bytes = 2,
                                                              .palette = palette,
                                                              .palette_size = 3,
                                                              .trns = true,
                                                              .trans = trans,
                                                              .trans_size = 2}));
    RgbaImage p = load_ok(dir / "pal.png");
    // Top row: red with alpha 0, green with alpha 100, opaque blue. Bottom row: blue, green, red.
    // A fully transparent pixel keeps its colour (255, 0, 0, 0) rather than being zeroed.
    const std::vector<uint8_t> expect_pal = {255, 0, 0,   0,   0, 255, 0, 100, 0,   0, 255, 255,
                                             0,   0, 255, 255, 0, 255, 0, 100, 255, 0, 0,   0};
    EXPECT_EQ(p.pixels, expect_pal);

    // 16-bit RGBA, 2 × 1, big-endian samples.
    uint8_t rows16[16] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x7F, 0x80, 0x80,
                          0x12, 0x34, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    ASSERT_TRUE(
        write_png_fixture((dir / "deep.png").c_str(), {.width = 2,
                                                       .height = 1,
                                                       .bit_depth = 16,
                                                       .color_type = PNG_COLOR_TYPE_RGB_ALPHA,
                                                       .rows = rows16,
                                                       .row_bytes = 16}));
    RgbaImage d = load_ok(dir / "deep.png");
    // Samples reduce to 8 bits as these values show: 0xFFFF → 255, 0x8000 → 128, 0x007F → 0,
    // 0x8080 → 128, 0x1234 → 18.
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{255, 128, 0, 128, 18, 0, 255, 0}));

    // 16-bit grey with a transparent grey value.
    uint8_t grey[4] = {0x12, 0x34, 0xAB, 0xCD};
    png_color_16 clear{};
    // The first grey sample equals this value and so loads with alpha 0. The other sample, 0xABCD,
    // loads opaque at 171.
    clear.gray = 0x1234;
    ASSERT_TRUE(write_png_fixture((dir / "grey.png").c_str(), {.width = 2,
                                                               .height = 1,
                                                               .bit_depth = 16,
                                                               .color_type = PNG_COLOR_TYPE_GRAY,
                                                               .rows = grey,
                                                               .row_bytes = 4,
                                                               .trns = true,
                                                               .trans_colour = &clear}));
    RgbaImage g = load_ok(dir / "grey.png");
    EXPECT_EQ(g.pixels, (std::vector<uint8_t>{18, 18, 18, 0, 171, 171, 171, 255}));
}

TEST(Png, LargeImagesCompressedInPiecesStayOneValidStream) {
    // Several megabytes of filtered rows: noise (stored blocks) beside flat
    // and striped areas (short and long matches), in more than one piece.
    RgbaImage image = RgbaImage::filled(900, 1100);
    // 900 × 1100 × 4 = 3,960,000 bytes of RGBA. The seed advances on every pixel, noisy or not, so
    // the noise does not repeat from tile to tile.
    uint32_t seed = 7;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            seed = seed * 1664525u + 1013904223u;
            // Tiles are 150 × 170 pixels. A tile is noisy when the sum of its tile column and tile
            // row is a multiple of 3; the others get a coarse ramp.
            bool noisy = ((x / 150) + (y / 170)) % 3 == 0;
            for (int c = 0; c < 4; ++c) {
                // Noisy pixels take one byte of the seed per channel. The others are masked with
                // 0xF0 so that long runs of equal bytes appear.
                p[c] = noisy ? static_cast<uint8_t>(seed >> (8 * c))
                             : static_cast<uint8_t>((x / 7 + y / 5 + c * 40) & 0xF0);
            }
        }
    }
    SaveOptions options;
    std::vector<uint8_t> bytes = encode_image(image, options).value();
    Result<RgbaImage> back = load_image_bytes(bytes.data(), bytes.size(), "x.png");
    ASSERT_TRUE(back.ok()) << back.error();
    // Exact equality shows the separately compressed pieces joined into one stream that decodes to
    // every original byte.
    EXPECT_TRUE(back->pixels == image.pixels);
}

TEST(Png, SavedFileHasNoAncillaryChunks) {
    SaveOptions options;
    std::vector<uint8_t> bytes = encode_image(testing::sample_image(), options).value();
    for (const char* chunk : {"gAMA", "sRGB", "pHYs", "tEXt", "iCCP"}) {
        // Each ancillary chunk type name is searched for anywhere in the file, and none may
        // appear.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), chunk, chunk + 4), bytes.end()) << chunk;
    }
}

// Writes an 8-bit CMYK JPEG at quality 100, stored as `stored` (CMYK or YCCK). Returns false only
// if the file cannot be opened. libjpeg errors go through jpeg_std_error's handler, which ends the
// process instead of returning.
bool write_cmyk_jpeg(const char* path, J_COLOR_SPACE stored, const uint8_t* cmyk, int w, int h) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return false;
    }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 4;
    // in_color_space must be set before jpeg_set_defaults, which reads it to choose its defaults.
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);  // writes the Adobe marker
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) {
        // Rows are packed at w·4 bytes each. The cast only drops const to fit libjpeg's row type.
        JSAMPROW row = const_cast<JSAMPROW>(cmyk + y * w * 4);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

TEST(Jpeg, AdobeCmykAndYcckLoadInTheirColours) {
    ScratchFolder dir;
    // Adobe stores inverted inks: red is C=0 M=1 Y=1 K=0, written 255 0 0 255.
    std::vector<uint8_t> cmyk;
    // 64 pixels fill the 8 × 8 image with the same inverted red.
    for (int i = 0; i < 64; ++i) {
        const uint8_t red[4] = {255, 0, 0, 255};
        cmyk.insert(cmyk.end(), red, red + 4);
    }
    // YCCK adds a colour transform on top of the inverted inks. Both storage forms must load as
    // near pure red.
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        fs::path p = dir / "cmyk.jpg";
        ASSERT_TRUE(write_cmyk_jpeg(p.c_str(), stored, cmyk.data(), 8, 8));
        RgbaImage back = load_ok(p);
        const uint8_t* px = back.at(3, 3);
        EXPECT_GE(px[0], 245) << stored;
        EXPECT_LE(px[1], 10) << stored;
        EXPECT_LE(px[2], 10) << stored;
        EXPECT_EQ(px[3], 255);
    }
}

// libjpeg's own decoding to RGBA, for comparison.
std::vector<uint8_t> libjpeg_rgba(const std::vector<uint8_t>& file) {
    // Decodes from memory with libjpeg-turbo's JCS_EXT_RGBA output, where the library sets alpha
    // to 255. Scanlines are read one at a time, and each is written at output_scanline ·
    // output_width · 4 in the buffer.
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), file.size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&c);
    std::vector<uint8_t> out(size_t{c.output_width} * c.output_height * 4);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = out.data() + size_t{c.output_scanline} * c.output_width * 4;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return out;
}

TEST(Jpeg, LargeImagesDecodeExactlyAsTheLibraryDoes) {
    // Large enough to be decoded in two halves; odd sizes leave partial blocks.
    RgbaImage image = RgbaImage::filled(1203, 1001);
    // The pixels mix gradients with an XOR pattern. The odd sides 1203 × 1001 leave partial blocks
    // at the right and bottom edges.
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(x * 3 + y);
            p[1] = static_cast<uint8_t>((x ^ y) * 7);
            p[2] = static_cast<uint8_t>(y * 5 - x);
            p[3] = 255;
        }
    }
    SaveOptions options;
    options.extension = "jpg";
    for (int quality : {40, 95}) {
        options.quality = static_cast<uint8_t>(quality);
        std::vector<uint8_t> file = encode_image(image, options).value();
        Result<RgbaImage> ours = load_image_bytes(file.data(), file.size(), "x.jpg");
        ASSERT_TRUE(ours.ok()) << ours.error();
        // Pixels must match libjpeg's own decode byte for byte, not within a tolerance.
        EXPECT_TRUE(ours->pixels == libjpeg_rgba(file)) << quality;
        file.resize(file.size() * 3 / 4);  // the lower half is cut off
        // A file missing its last quarter must fail rather than return a partly decoded image.
        EXPECT_FALSE(load_image_bytes(file.data(), file.size(), "x.jpg").ok());
    }
}

// The reader decodes WebP into its own picture through libwebp's advanced
// interface, for the decoder's status: the pixels are those libwebp's simple
// RGBA decoder gives, lossless, lossy and lossy with transparency alike, and
// a file cut short says so. Odd sides leave partial blocks.
TEST(Webp, FilesDecodeExactlyAsTheLibraryDoes) {
    // The odd sides 301 × 157 leave partial blocks.
    const RgbaImage image = testing::noise_image(301, 157);
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    // Builds lossy files directly with libwebp at quality 75: with alpha from the RGBA pixels, or
    // without alpha from the RGB bytes only, using a stride of w·3. A failed encode returns size
    // 0, which the empty check below catches.
    auto lossy = [&](bool alpha) {
        uint8_t* out = nullptr;
        size_t size = 0;
        if (alpha) {
            size = WebPEncodeRGBA(image.pixels.data(), w, h, w * 4, 75, &out);
        } else {
            std::vector<uint8_t> rgb;
            // Copies the first three bytes of every four-byte pixel.
            for (size_t i = 0; i < image.pixels.size(); i += 4) {
                rgb.insert(rgb.end(), image.pixels.begin() + static_cast<ptrdiff_t>(i),
                           image.pixels.begin() + static_cast<ptrdiff_t>(i + 3));
            }
            size = WebPEncodeRGB(rgb.data(), w, h, w * 3, 75, &out);
        }
        std::vector<uint8_t> file(out, out + size);
        // The library's buffer is released with WebPFree once it has been copied.
        WebPFree(out);
        return file;
    };
    SaveOptions options;
    options.extension = "webp";
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } files[] = {
        {"lossless", encode_image(image, options).value()},
        {"lossy", lossy(false)},
        {"lossy with transparency", lossy(true)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        ASSERT_FALSE(f.file.empty());
        int lib_w = 0;
        int lib_h = 0;
        uint8_t* lib = WebPDecodeRGBA(f.file.data(), f.file.size(), &lib_w, &lib_h);
        ASSERT_NE(lib, nullptr);
        const bool same_size = lib_w == w && lib_h == h;
        // Copies the library's pixels only when the size matches, so a differently sized result is
        // never read past its end. The buffer is freed before the assertion, so a failure does not
        // skip the free.
        const std::vector<uint8_t> expected =
            same_size ? std::vector<uint8_t>(lib, lib + image.pixels.size())
                      : std::vector<uint8_t>{};
        WebPFree(lib);
        ASSERT_TRUE(same_size) << lib_w << " × " << lib_h;
        Result<RgbaImage> ours = load_image_bytes(f.file.data(), f.file.size(), "x.webp");
        ASSERT_TRUE(ours.ok()) << ours.error();
        EXPECT_TRUE(ours->pixels == expected);
        // The lower part is cut off.
        Result<RgbaImage> cut = load_image_bytes(f.file.data(), f.file.size() * 2 / 3, "x.webp");
        ASSERT_FALSE(cut.ok());
        // A file cut to two thirds of its bytes must fail with exactly this message.
        EXPECT_EQ(cut.error(), "dati WebP non validi");
    }
}

// Writes a TIFF with libtiff; `setup` sets the tags, rows are written
// through one scanline call each (or per plane when separate).
template <class Setup>
void write_tiff(const fs::path& path, uint32_t w, uint32_t h, Setup setup,
                const std::vector<std::vector<uint8_t>>& rows, int planes = 1) {
    // `setup` runs after the size tags are set and before any scanline is written. An ASSERT in
    // this helper only returns from the helper: the calling test is marked failed but goes on.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    setup(t);
    for (int s = 0; s < planes; ++s) {
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are plane-major: plane s, row y is rows[s·h + y]. Each row is copied because
            // TIFFWriteScanline takes a non-const buffer.
            std::vector<uint8_t> row = rows[s * h + y];
            ASSERT_GE(TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(s)), 0);
        }
    }
    TIFFClose(t);
}

TEST(Tiff, DirectAndRgbaInterfaceReadsGiveStraightColours) {
    ScratchFolder dir;
    // 16-bit RGB.
    write_tiff(dir / "rgb16.tif", 2, 1,
               [](TIFF* t) {
                   TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
                   TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
                   TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
               },
               {[] {
                   // 16-bit samples in host byte order, copied into bytes. As the expected result
                   // shows, 65535 → 255, 32896 → 128, 257 → 1 and 514 → 2, with alpha added as
                   // 255.
                   uint16_t s[6] = {65535, 32896, 0, 257, 514, 65535};
                   std::vector<uint8_t> b(12);
                   std::memcpy(b.data(), s, 12);
                   return b;
               }()});
    EXPECT_EQ(load_ok(dir / "rgb16.tif").pixels,
              (std::vector<uint8_t>{255, 128, 0, 255, 1, 2, 255, 255}));

    // Palette with an 8-bit grey-ramp colour map in 16-bit slots.
    write_tiff(dir / "pal.tif", 3, 1,
               [](TIFF* t) {
                   // Red rises and green falls with the index, both widened to 16 bits by ·257,
                   // and blue is 0. Indices 0, 128 and 255 therefore give (0,255,0), (128,127,0)
                   // and (255,0,0).
                   static uint16_t r[256], g[256], b[256];
                   for (int i = 0; i < 256; ++i) {
                       r[i] = static_cast<uint16_t>(i * 257);
                       g[i] = static_cast<uint16_t>((255 - i) * 257);
                       b[i] = 0;
                   }
                   TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
                   TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
                   TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
                   TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
               },
               {{0, 128, 255}});
    EXPECT_EQ(load_ok(dir / "pal.tif").pixels,
              (std::vector<uint8_t>{0, 255, 0, 255, 128, 127, 0, 255, 255, 0, 0, 255}));

    // Associated (premultiplied) alpha comes back straight.
    write_tiff(dir / "assoc.tif", 1, 1,
               [](TIFF* t) {
                   // The premultiplied values 100, 50, 0 at alpha 128 un-premultiply to
                   // 100·255/128 = 199.2 → 199 and 50·255/128 = 99.6 → 100.
                   uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
                   TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
                   TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
                   TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                   TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
               },
               {{100, 50, 0, 128}});
    EXPECT_EQ(load_ok(dir / "assoc.tif").pixels, (std::vector<uint8_t>{199, 100, 0, 128}));

    // Separate planes with straight alpha take the RGBA interface, which
    // premultiplies; the loader undoes it.
    write_tiff(
        dir / "planar.tif", 2, 1,
        [](TIFF* t) {
            // Four planes of two samples each (R, G, B, then alpha). The round trip through
            // premultiplied values can be off by one, hence the tolerance of 1 below.
            uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        },
        {{200, 10}, {100, 20}, {50, 30}, {128, 255}}, 4);
    RgbaImage planar = load_ok(dir / "planar.tif");
    ASSERT_EQ(planar.pixels.size(), 8u);
    const int expected[8] = {200, 100, 50, 128, 10, 20, 30, 255};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(planar.pixels[i], expected[i], 1) << i;
    }

    // CMYK goes through the RGBA interface.
    write_tiff(dir / "cmyk.tif", 1, 1,
               [](TIFF* t) {
                   TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
                   TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
                   TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
                   // Inks here are not inverted: C 0, M 255, Y 255, K 0 is red.
                   TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
               },
               {{0, 255, 255, 0}});
    EXPECT_EQ(load_ok(dir / "cmyk.tif").pixels, (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(Bmp, RunLengthFilesAreDecoded) {
    // 4 × 2, bottom row first. RGB palette entries: 0 black, 1 red, 2 blue.
    auto bmp = [](uint32_t compression, uint32_t bits, const std::vector<uint8_t>& data) {
        // The file header is 14 bytes. Bytes 10–13 hold the pixel data offset, 14 + 40 + 12 = 66,
        // which skips the info header and three four-byte palette entries.
        std::vector<uint8_t> out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint32_t offset = 14 + 40 + 3 * 4;
        std::memcpy(out.data() + 10, &offset, 4);
        // Info header fields as 32-bit words: size 40, width 4, height 2 (positive, so rows are
        // stored bottom-up), compression, data size, two resolution words, and 3 colours used.
        uint32_t header[10] = {40, 4, 2, 0, compression, static_cast<uint32_t>(data.size()),
                               0,  0, 3, 0};
        // Planes and bit count share the fourth word as two 16-bit halves. The byte copy below
        // yields the file's little-endian layout on a little-endian host.
        header[3] = 1u | (bits << 16);  // planes, bit count
        out.insert(out.end(), reinterpret_cast<uint8_t*>(header),
                   reinterpret_cast<uint8_t*>(header) + 40);
        // Entries are in B, G, R, reserved order: index 0 is black, 1 is red, 2 is blue.
        const uint8_t palette[12] = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
        out.insert(out.end(), palette, palette + 12);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    const std::vector<uint8_t> expected = {
        0,   0, 255, 255, 255, 0, 0,   255,
        255, 0, 0,   255, 0,   0, 0,   0,  // top: a literal, one pixel never set
        255, 0, 0,   255, 255, 0, 0,   255,
        0,   0, 0,   255, 0,   0, 255, 255};  // bottom: runs
    // Bottom row: two red, one black, one blue. Top row: blue, red, red, then end.
    std::vector<uint8_t> rle8 = {2, 1, 1, 0, 1, 2, 0, 0, 0, 3, 2, 1, 1, 0, 0, 1};
    // Compression 1 is RLE8. The pairs decode as: (2,1) two reds, (1,0) one black, (1,2) one blue,
    // (0,0) end of line. Then (0,3) is an absolute run of indices 2, 1, 1 plus a pad byte for word
    // alignment, and (0,1) ends the bitmap, leaving the last top pixel unset.
    std::vector<uint8_t> file = bmp(1, 8, rle8);
    Result<RgbaImage> r8 = load_image_bytes(file.data(), file.size(), "r.bmp");
    ASSERT_TRUE(r8.ok()) << r8.error();
    EXPECT_EQ(r8->pixels, expected);
    // RLE4: the same picture, two pixels per byte.
    std::vector<uint8_t> rle4 = {2, 0x11, 1, 0x00, 1, 0x22, 0, 0, 0, 3, 0x21, 0x10, 0, 1};
    // Compression 2 is RLE4, where a run's two nibbles alternate, so (2,0x11) gives two reds. The
    // absolute run 0x21 0x10 gives 2, 1, 1 in two bytes, which are already word-aligned.
    file = bmp(2, 4, rle4);
    Result<RgbaImage> r4 = load_image_bytes(file.data(), file.size(), "r.bmp");
    ASSERT_TRUE(r4.ok()) << r4.error();
    EXPECT_EQ(r4->pixels, expected);
}

TEST(Ico, DibEntriesUseTheirMaskAndTheLargestEntryWins) {
    // Two entries: 1 × 1 PNG, then 2 × 2 8-bit DIB whose mask clears one pixel.
    SaveOptions png_options;
    std::vector<uint8_t> png =
        encode_image(RgbaImage::filled(1, 1, 9, 9, 9, 255), png_options).value();
    std::vector<uint8_t> dib;
    // DIB height 4 is twice the 2-pixel icon height, because the colour rows and the mask rows are
    // counted together. The format is 8-bit with two colours used.
    uint32_t header[10] = {40, 2, 4, 1u | (8u << 16), 0, 0, 0, 0, 2, 0};
    dib.insert(dib.end(), reinterpret_cast<uint8_t*>(header),
               reinterpret_cast<uint8_t*>(header) + 40);
    const uint8_t palette[8] = {255, 0, 0, 0, 0, 0, 255, 0};  // blue, red (BGRx)
    dib.insert(dib.end(), palette, palette + 8);
    // Each 2-pixel 8-bit row is padded to 4 bytes.
    const uint8_t colours[8] = {0, 1, 0, 0, 1, 0, 0, 0};  // bottom row: blue red; top: red blue
    dib.insert(dib.end(), colours, colours + 8);
    // 1-bit mask rows are also padded to 4 bytes. The most significant bit is the first pixel, so
    // 0x40 marks the second pixel, and a set bit makes that pixel transparent.
    const uint8_t mask[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};  // bottom row, second pixel clear
    dib.insert(dib.end(), mask, mask + 8);
    // Icon directory header: reserved 0, type 1, two entries.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
    // Each 16-byte entry holds width, height, colour count, reserved, planes 1 and bit count, then
    // the data size and offset as 32-bit values.
    auto entry = [&](uint8_t w, uint8_t h, uint16_t bits, uint32_t size, uint32_t offset) {
        const uint8_t e[8] = {w, h, 0, 0, 1, 0, static_cast<uint8_t>(bits), 0};
        ico.insert(ico.end(), e, e + 8);
        ico.insert(ico.end(), reinterpret_cast<uint8_t*>(&size),
                   reinterpret_cast<uint8_t*>(&size) + 4);
        ico.insert(ico.end(), reinterpret_cast<uint8_t*>(&offset),
                   reinterpret_cast<uint8_t*>(&offset) + 4);
    };
    // Data starts after the 6-byte header and the two 16-byte entries, at offset 38. The DIB
    // follows the PNG.
    entry(1, 1, 32, static_cast<uint32_t>(png.size()), 6 + 32);
    entry(2, 2, 8, static_cast<uint32_t>(dib.size()), static_cast<uint32_t>(6 + 32 + png.size()));
    ico.insert(ico.end(), png.begin(), png.end());
    ico.insert(ico.end(), dib.begin(), dib.end());
    Result<RgbaImage> r = load_image_bytes(ico.data(), ico.size(), "x.ico");
    ASSERT_TRUE(r.ok()) << r.error();
    // The 2 × 2 entry wins over the 1 × 1 PNG. Top row: red, blue. Bottom row: blue, then red with
    // alpha 0 from the mask.
    EXPECT_EQ(r->pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255,  //
                                               0, 0, 255, 255, 255, 0, 0, 0}));
}

// A 32-bit TGA of the picture with the origin of `descriptor` (bit 4: right,
// bit 5: top), rows and columns stored in that order; RLE packets of one
// raw pixel each when `rle`.
std::vector<uint8_t> tga_with_origin(const RgbaImage& image, uint8_t descriptor, bool rle) {
    // The first 12 header bytes: no id, no colour map, image type 10 (RLE true colour) or 2
    // (uncompressed), then a zero colour-map spec and origin.
    std::vector<uint8_t> out = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Width and height in little-endian, 32 bits per pixel, and the descriptor with its 8 alpha
    // bits set.
    out.insert(out.end(), {uint8_t(image.width), uint8_t(image.width >> 8), uint8_t(image.height),
                           uint8_t(image.height >> 8), 32, uint8_t(descriptor | 8)});
    const bool right = descriptor & 0x10;
    const bool top = descriptor & 0x20;
    for (uint32_t fy = 0; fy < image.height; ++fy) {
        for (uint32_t fx = 0; fx < image.width; ++fx) {
            // fx and fy walk in file order. Stored rows start at the top only when bit 5 is set,
            // and columns start at the right only when bit 4 is set.
            uint32_t x = right ? image.width - 1 - fx : fx;
            uint32_t y = top ? fy : image.height - 1 - fy;
            const uint8_t* p = image.at(x, y);
            if (rle) {
                // A packet header of 0 is a raw packet of one pixel.
                out.push_back(0);
            }
            // TGA stores pixels as B, G, R, A.
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return out;
}

TEST(Tga, EveryOriginOpensUpright) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    const struct {
        uint8_t descriptor;
        const char* what;
    } origins[] = {
        {0x00, "bottom-left"}, {0x10, "bottom-right"}, {0x20, "top-left"}, {0x30, "top-right"}};
    for (const auto& origin : origins) {
        for (bool rle : {false, true}) {
            testing::write_bytes(dir / "o.tga", tga_with_origin(image, origin.descriptor, rle));
            EXPECT_EQ(load_ok(dir / "o.tga").pixels, image.pixels)
                << origin.what << (rle ? " RLE" : "");
            // Thumbnails take their own road through the loader.
            Result<FitPicture> fit = load_image_to_fit(dir / "o.tga", 96, DECODE_LIMIT);
            ASSERT_TRUE(fit.ok()) << fit.error();
            EXPECT_EQ(fit->image.pixels, image.pixels) << origin.what << (rle ? " RLE" : "");
        }
    }
}

// A run-length TGA written by another program (ImageMagick's
// `convert x.ppm -orient TopLeft -compress RLE`, padded with zeros for the
// fuzzer): 64 × 5 pixels, each row one colour but for four different pixels
// at the start of the odd rows, so repeat and raw packets alternate, which
// the packet walk before decoding must tell apart.
TEST(Tga, RunLengthFileOfAnotherWriterDecodes) {
    // PELORIN_SOURCE_DIR names the source tree, so the fixture is read from the fuzz corpus.
    const fs::path file =
        fs::path(PELORIN_SOURCE_DIR) / "fuzz/corpus/load_image/rle24_other_writer.tga";
    RgbaImage expected = RgbaImage::filled(64, 5);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t* p = expected.at(x, y);
            // Even rows are a single colour. On odd rows the first four pixels differ; for
            // example, x = 1 on row 1 is (55, 47, 13), while the rest of that row is (70, 47,
            // 200).
            const bool run = y % 2 == 0 || x >= 4;
            p[0] = static_cast<uint8_t>(run ? 10 + 60 * (y % 2) : x * 50 + 5);
            p[1] = static_cast<uint8_t>(y * 40 + 7);
            p[2] = static_cast<uint8_t>(run ? 200 : x * 13);
            p[3] = 255;
        }
    }
    RgbaImage image = load_ok(file);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.pixels, expected.pixels);
}

TEST(Load, ContentDecidesBeforeTheName) {
    ScratchFolder dir;
    SaveOptions options;
    options.extension = "png";
    std::vector<uint8_t> png = encode_image(testing::sample_image(), options).value();
    // PNG bytes under a .jpg name still load, because the content's signature is tried before the
    // extension.
    testing::write_bytes(dir / "finto.jpg", png);
    EXPECT_EQ(load_ok(dir / "finto.jpg").pixels, testing::sample_image().pixels);
    options.extension = "tga";
    std::vector<uint8_t> tga = encode_image(testing::sample_image(), options).value();
    testing::write_bytes(dir / "t.tga", tga);
    EXPECT_EQ(load_ok(dir / "t.tga").pixels, testing::sample_image().pixels);
    // The same TGA bytes named .dat fail. With no signature to detect, only the .tga name lets the
    // TGA reader be chosen.
    testing::write_bytes(dir / "t.dat", tga);
    EXPECT_FALSE(load_image_file(dir / "t.dat").ok());
}

TEST(Load, MessagesNameTheFile) {
    ScratchFolder dir;
    // Plain text saved under a .png name.
    testing::write_bytes(dir / "testo.png", {'c', 'i', 'a', 'o', '\n'});
    Result<RgbaImage> text = load_image_file(dir / "testo.png");
    ASSERT_FALSE(text.ok());
    // rfind(…, 0) == 0 checks that the message starts with the file name and the Italian prefix,
    // with the reason after them.
    EXPECT_EQ(text.error().rfind("testo.png: non è un'immagine che so aprire – ", 0), 0u)
        << text.error();
    EXPECT_EQ(text.error().find("Not a"), std::string::npos) << "the common reasons in Italian";
    // decoder_reason_text maps a libjpeg English reason to Italian and passes an Italian reason
    // through unchanged.
    EXPECT_EQ(decoder_reason_text("Not a JPEG file: starts with 0x63 0x69"), "non è un file JPEG");
    EXPECT_EQ(decoder_reason_text("formato dell'immagine non riconosciuto"),
              "formato dell'immagine non riconosciuto");

    Result<RgbaImage> missing = load_image_file(dir / "manca.png");
    ASSERT_FALSE(missing.ok());
    // When a file cannot be opened, the message names the full path and the system's reason.
    EXPECT_EQ(missing.error(), "Non riesco a leggere " + (dir / "manca.png").string() +
                                   ": No such file or directory");
}

TEST(Load, TruncatedFilesFailInEveryFormat) {
    RgbaImage image = RgbaImage::filled(40, 30, 1, 2, 3, 200);
    // Every offered format must load in full, then fail once cut to two thirds of its bytes.
    for (const FormatChoice& choice : FORMAT_CHOICES) {
        SaveOptions options;
        options.extension = choice.extension;
        std::vector<uint8_t> bytes = encode_image(image, options).value();
        std::string name = std::string("t.") + choice.extension;
        ASSERT_TRUE(load_image_bytes(bytes.data(), bytes.size(), name).ok()) << name;
        bytes.resize(bytes.size() * 2 / 3);
        EXPECT_FALSE(load_image_bytes(bytes.data(), bytes.size(), name).ok()) << name;
    }
}

TEST(Load, SizesAreCheckedBeforeAllocating) {
    // BMP header claiming 100000 × 100000 pixels, nothing behind it.
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    // 100000 × 100000 at 24 bits is 10^10 pixels, or 4·10^10 bytes as RGBA. No pixel data follows,
    // so the refusal must come from the header alone.
    uint32_t header[10] = {40, 100000, 100000, 1u | (24u << 16), 0, 0, 0, 0, 0, 0};
    bmp.insert(bmp.end(), reinterpret_cast<uint8_t*>(header),
               reinterpret_cast<uint8_t*>(header) + 40);
    Result<RgbaImage> big = load_image_bytes(bmp.data(), bmp.size(), "b.bmp");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "l'immagine supera il limite di memoria");
    // Sets the width to 0 with the same height and rewrites the header at offset 14; this must
    // give "dimensioni nulle".
    header[1] = 0;
    std::memcpy(bmp.data() + 14, header, 40);
    Result<RgbaImage> empty = load_image_bytes(bmp.data(), bmp.size(), "b.bmp");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "dimensioni nulle");
}

TEST(Load, FifoNamedLikeAnImageDoesNotBlock) {
    ScratchFolder dir;
    // Opening a FIFO for reading with no writer blocks under POSIX. The load must instead return a
    // read error at once, or this test would hang.
    ASSERT_EQ(mkfifo((dir / "x.png").c_str(), 0600), 0);
    Result<RgbaImage> r = load_image_file(dir / "x.png");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Non riesco a leggere ", 0), 0u);
}

}  // namespace
}  // namespace pelorin
