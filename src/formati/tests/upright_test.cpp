// A tagged picture is made upright while it is decoded, or in its own
// buffer once it is whole: either way its pixels are exactly those of the picture stored
// untagged, then mirrored and turned by the editor's own operations, for
// every orientation and every way the readers take.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/formati/formati.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/libjpeg_file.h"
#include "src/formati/tests/png_fixture.h"
#include "src/formati/tests/test_files.h"
#include "src/formati/tests/tiff_orientation.h"
#include "src/formati/upright.h"
#include "src/ops/geometry.h"
#include "src/ops/large_image.h"

namespace pelorin {
namespace {

using testing::orientation_block;
using testing::ScratchFolder;
using testing::TiffLayout;

// The picture viewers show, made as the editor's Ruota and Specchia make it.
RgbaImage turned_afterwards(const RgbaImage& stored, uint16_t orientation) {
    switch (orientation) {
        case 2:
            return flip_horizontal(stored);
        case 3:
            return rotate180(stored);
        case 4:
            return flip_vertical(stored);
        case 5:
            return flip_horizontal(rotate90(stored));
        case 6:
            return rotate90(stored);
        case 7:
            return flip_horizontal(rotate270(stored));
        case 8:
            return rotate270(stored);
        default:
            return stored;
    }
}

// Where two pictures first differ, for the failure message.
std::string first_difference(const RgbaImage& got, const RgbaImage& expected) {
    if (got.width != expected.width || got.height != expected.height) {
        return std::to_string(got.width) + " × " + std::to_string(got.height) + " instead of " +
               std::to_string(expected.width) + " × " + std::to_string(expected.height);
    }
    for (uint32_t y = 0; y < got.height; ++y) {
        for (uint32_t x = 0; x < got.width; ++x) {
            if (std::memcmp(got.at(x, y), expected.at(x, y), 4) != 0) {
                return "pixel " + std::to_string(x) + ", " + std::to_string(y);
            }
        }
    }
    return got.srgb != expected.srgb ? "the colour tag" : "nothing";
}

std::vector<uint8_t> encoded(const RgbaImage& image, const char* extension) {
    SaveOptions options;
    options.extension = extension;
    options.quality = 90;
    return encode_image(image, options).value();
}

// The file with its orientation tag.
std::vector<uint8_t> jpeg_tagged(const std::vector<uint8_t>& plain, const RgbaImage&,
                                 uint16_t orientation) {
    return testing::jpeg_with_exif(plain, orientation_block(orientation, orientation % 2 == 0));
}
std::vector<uint8_t> png_tagged(const std::vector<uint8_t>& plain, const RgbaImage&,
                                uint16_t orientation) {
    return testing::png_with_exif(plain, orientation_block(orientation, false));
}
std::vector<uint8_t> webp_tagged(const std::vector<uint8_t>& plain, const RgbaImage& image,
                                 uint16_t orientation) {
    return testing::webp_with_exif(plain, image.width, image.height,
                                   orientation_block(orientation, true));
}

TEST(Upright, EveryReaderGivesThePixelsOfTheStoredPictureTurnedAfterwards) {
    ScratchFolder dir;
    // Every pixel differs from its neighbours, so any misplaced one shows;
    // heights are no multiple of 16, and 601 × 457 is decoded in two halves.
    // A tall picture is turned whole in several blocks of rows, and a short
    // one's rows go through a band of one row.
    const RgbaImage small = testing::noise_image(37, 23);
    const RgbaImage narrow = testing::noise_image(5, 40);
    const RgbaImage tall = testing::noise_image(19, 150);
    const RgbaImage short_wide = testing::noise_image(41, 3);
    const RgbaImage large = testing::noise_image(601, 457);
    const struct {
        const char* what;
        const RgbaImage& image;
        std::vector<uint8_t> plain;
        const char* name;
        bool jpeg;
    } files[] = {
        {"JPEG", small, encoded(small, "jpg"), "f.jpg", true},
        {"JPEG in halves", large, encoded(large, "jpg"), "f.jpg", true},
        {"progressive JPEG", small, testing::libjpeg_file(small, 90, true, false), "f.jpg", true},
        {"large progressive JPEG", large, testing::libjpeg_file(large, 90, true, false), "f.jpg",
         true},
        {"CMYK JPEG", small, testing::libjpeg_file(small, 90, false, true), "f.jpg", true},
        {"CMYK JPEG in halves", large, testing::libjpeg_file(large, 90, false, true), "f.jpg",
         true},
        {"short JPEG", short_wide, encoded(short_wide, "jpg"), "f.jpg", true},
        {"PNG", small, encoded(small, "png"), "f.png", false},
        {"narrow PNG", narrow, encoded(narrow, "png"), "f.png", false},
        {"short PNG", short_wide, encoded(short_wide, "png"), "f.png", false},
        {"interlaced PNG", small, testing::interlaced_png(dir / "i.png", small), "f.png", false},
        {"tall interlaced PNG", tall, testing::interlaced_png(dir / "t.png", tall), "f.png", false},
        {"WebP", small, encoded(small, "webp"), "f.webp", false},
        {"narrow WebP", narrow, encoded(narrow, "webp"), "f.webp", false},
        {"tall WebP", tall, encoded(tall, "webp"), "f.webp", false},
    };
    for (const auto& file : files) {
        const std::string extension = file.name + 2;
        auto tag = extension == "jpg" ? jpeg_tagged : extension == "png" ? png_tagged : webp_tagged;
        Result<RgbaImage> stored =
            load_image_bytes(file.plain.data(), file.plain.size(), file.name);
        ASSERT_TRUE(stored.ok()) << file.what << ": " << stored.error();
        for (uint16_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::string(file.what) + " orientation " + std::to_string(o));
            const std::vector<uint8_t> bytes = tag(file.plain, file.image, o);
            Result<RgbaImage> shown = load_image_bytes(bytes.data(), bytes.size(), file.name);
            ASSERT_TRUE(shown.ok()) << shown.error();
            const RgbaImage expected = turned_afterwards(stored.value(), o);
            EXPECT_TRUE(shown.value() == expected) << first_difference(shown.value(), expected);
        }
    }
}

TEST(Upright, TiffGivesThePixelsOfTheStoredPictureTurnedAfterwards) {
    ScratchFolder dir;
    const RgbaImage small = testing::noise_image(37, 23);
    const RgbaImage narrow = testing::noise_image(5, 40);
    const RgbaImage tall = testing::noise_image(19, 150);
    const RgbaImage short_wide = testing::noise_image(41, 3);
    // Strips of 7 rows and tiles that overhang the picture on both sides.
    const struct {
        const char* what;
        const RgbaImage& image;
        TiffLayout layout;
        uint32_t rows_per_strip;
    } files[] = {
        {"one strip", small, TiffLayout::Strips, 0},
        {"strips of 7 rows", small, TiffLayout::Strips, 7},
        {"narrow strips", narrow, TiffLayout::Strips, 3},
        {"short strips", short_wide, TiffLayout::Strips, 0},
        {"tiles", small, TiffLayout::Tiles, 0},
        {"narrow tiles", narrow, TiffLayout::Tiles, 0},
        {"short tiles", short_wide, TiffLayout::Tiles, 0},
        {"planes", small, TiffLayout::Planes, 0},
        {"tall planes", tall, TiffLayout::Planes, 0},
    };
    for (const auto& file : files) {
        const fs::path path = dir / "f.tif";
        const std::vector<uint8_t> plain =
            tiff_with_orientation(path, file.image, 1, file.layout, file.rows_per_strip);
        Result<RgbaImage> stored = load_image_bytes(plain.data(), plain.size(), "f.tif");
        ASSERT_TRUE(stored.ok()) << file.what << ": " << stored.error();
        for (uint16_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::string(file.what) + " orientation " + std::to_string(o));
            const std::vector<uint8_t> bytes =
                tiff_with_orientation(path, file.image, o, file.layout, file.rows_per_strip);
            Result<RgbaImage> shown = load_image_bytes(bytes.data(), bytes.size(), "f.tif");
            ASSERT_TRUE(shown.ok()) << shown.error();
            const RgbaImage expected = turned_afterwards(stored.value(), o);
            EXPECT_TRUE(shown.value() == expected) << first_difference(shown.value(), expected);
        }
    }
}

// Readers that decode a whole stored picture turn it in its own buffer: a
// quarter turn goes a slice of columns at a time through a scratch of a
// quarter of the picture, or, for a picture at most four pixels wide, the
// other way round. Sides of one pixel, pictures of a few pixels, narrow and
// short ones on either side of four pixels, odd sides, and sides that are
// no multiple of the four-pixel blocks nor of the bands of 64 rows; rows
// short enough to be swapped a pixel at a time, and longer than the 4 KiB
// swapped at once. A picture of more than 16 pixels and no side of one
// takes three slices or more.
TEST(Upright, AWholePictureTurnedInItsOwnBufferIsTheStoredOneTurnedAfterwards) {
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {
        {1, 1},    {1, 9},    {9, 1},    {1, 300},   {300, 1},  {2, 2},   {2, 3},
        {3, 4},    {4, 4},    {4, 3},    {5, 4},     {4, 5},    {2, 9},   {3, 6},
        {2, 301},  {3, 257},  {4, 130},  {5, 200},   {6, 97},   {301, 2}, {257, 3},
        {130, 4},  {999, 5},  {37, 23},  {23, 37},   {64, 64},  {65, 65}, {67, 131},
        {131, 67}, {150, 19}, {19, 150}, {601, 457}, {1500, 7},
    };
    for (const auto& size : sizes) {
        const RgbaImage stored = testing::noise_image(size.width, size.height);
        for (uint16_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(size.width) + " × " + std::to_string(size.height) +
                         " orientation " + std::to_string(o));
            Result<RgbaImage> shown = turn_upright(copy_image(stored), static_cast<uint8_t>(o));
            ASSERT_TRUE(shown.ok()) << shown.error();
            const RgbaImage expected = turned_afterwards(stored, o);
            EXPECT_TRUE(shown.value() == expected) << first_difference(shown.value(), expected);
        }
    }
}

// Thumbnails decode at 1/8, 1/4 and 1/2 of the size (and whole when the
// square is larger), and tell the size of the picture as shown.
TEST(Upright, AReducedJpegGivesThePixelsOfTheStoredOneTurnedAfterwards) {
    ScratchFolder dir;
    const RgbaImage large = testing::noise_image(601, 457);
    const std::vector<uint8_t> plain = encoded(large, "jpg");
    testing::write_bytes(dir / "f.jpg", plain);
    for (uint32_t fit : {60u, 120u, 250u, 700u}) {
        Result<FitPicture> stored = load_image_to_fit(dir / "f.jpg", fit, DECODE_LIMIT);
        ASSERT_TRUE(stored.ok()) << stored.error();
        for (uint16_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE("fit " + std::to_string(fit) + " orientation " + std::to_string(o));
            testing::write_bytes(dir / "f.jpg", jpeg_tagged(plain, large, o));
            Result<FitPicture> shown = load_image_to_fit(dir / "f.jpg", fit, DECODE_LIMIT);
            ASSERT_TRUE(shown.ok()) << shown.error();
            EXPECT_EQ(shown->width, o >= 5 ? 457u : 601u);
            EXPECT_EQ(shown->height, o >= 5 ? 601u : 457u);
            const RgbaImage expected = turned_afterwards(stored->image, o);
            EXPECT_TRUE(shown->image == expected) << first_difference(shown->image, expected);
        }
        testing::write_bytes(dir / "f.jpg", plain);
    }
}

}  // namespace
}  // namespace pelorin
