// Pictures stored on their side with an orientation tag load as viewers show
// them: Exif in JPEG, PNG and WebP, and TIFF's own tag on both of the TIFF
// reader's paths. A tag that cannot be read changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/formati/formati.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/png_fixture.h"
#include "src/formati/tests/test_files.h"
#include "src/formati/tests/tiff_orientation.h"

namespace pelorin {
namespace {

using testing::block_picture;
using testing::blocks_of;
using testing::orientation_block;
using testing::ScratchFolder;
using testing::tiff_block;
using testing::tiff_with_orientation;
using testing::TiffLayout;
using testing::with_exif;

// The stored picture ABC/DEF as viewers show it under each orientation.
const char* const SHOWN[9] = {nullptr,    "ABC/DEF",  "CBA/FED",  "FED/CBA", "DEF/ABC",
                              "AD/BE/CF", "DA/EB/FC", "FC/EB/DA", "CF/BE/AD"};

// An APP1 segment of XMP, which some writers put before the Exif one.
const std::vector<uint8_t> XMP = [] {
    const char text[] = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    return std::vector<uint8_t>(text, text + sizeof text - 1);
}();

TEST(Orientation, EveryOrientationLoadsAsViewersShowIt) {
    ScratchFolder dir;
    const RgbaImage stored = block_picture("ABC/DEF", 8, 8);  // 24 × 16
    for (uint16_t o = 1; o <= 8; ++o) {
        const struct {
            const char* name;
            std::vector<uint8_t> bytes;
        } files[] = {
            {"exif_ii.jpg", with_exif(stored, "jpg", orientation_block(o, true))},
            {"exif_mm.jpg", with_exif(stored, "jpg", orientation_block(o, false))},
            {"xmp_prima.jpg",
             testing::jpeg_with_app1(with_exif(stored, "jpg", orientation_block(o, true)), XMP)},
            {"exif.png", with_exif(stored, "png", orientation_block(o, false))},
            {"exif.webp", with_exif(stored, "webp", orientation_block(o, true))},
            {"righe.tif", tiff_with_orientation(dir / "a.tif", stored, o, TiffLayout::Strips)},
            {"piani.tif", tiff_with_orientation(dir / "b.tif", stored, o, TiffLayout::Planes)},
        };
        const bool turned = o >= 5;
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(file.name) + " orientation " + std::to_string(o));
            Result<RgbaImage> shown =
                load_image_bytes(file.bytes.data(), file.bytes.size(), file.name);
            ASSERT_TRUE(shown.ok()) << shown.error();
            EXPECT_EQ(shown->width, turned ? 16u : 24u);
            EXPECT_EQ(shown->height, turned ? 24u : 16u);
            EXPECT_EQ(blocks_of(shown.value(), turned ? 2 : 3, turned ? 3 : 2), SHOWN[o]);
        }
    }
}

// Whatever the block holds, a tag that cannot be read leaves the picture
// exactly as the same file without it loads, and never fails the load.
TEST(Orientation, ATagThatCannotBeReadChangesNothing) {
    auto cut = [](std::vector<uint8_t> block, size_t size) {
        block.resize(size);
        return block;
    };
    auto with = [](std::vector<uint8_t> block, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<long>(at));
        return block;
    };
    const std::vector<uint8_t> six = orientation_block(6, true);
    const struct {
        const char* what;
        std::vector<uint8_t> block;
    } blocks[] = {
        {"empty", {}},
        {"header only", cut(six, 8)},
        {"entry cut short", cut(six, 20)},
        {"byte order marks that differ", with(six, 0, {'I', 'M'})},
        {"no byte order mark", with(six, 0, {'X', 'X'})},
        {"not 42", with(six, 2, {43, 0})},
        {"value 0", orientation_block(0, true)},
        {"value 9", orientation_block(9, false)},
        {"value 65535", orientation_block(0xFFFF, true)},
        {"6 in the other byte order", tiff_block(true, 0x0112, 3, 1, 0x0600)},
        {"a LONG", tiff_block(false, 0x0112, 4, 1, 6)},
        {"two values", tiff_block(true, 0x0112, 3, 2, 6)},
        {"directory past the end", with(six, 4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"directory count past the end", with(six, 4, {25, 0, 0, 0})},
        {"more entries than the block holds", with(six, 8, {0xFF, 0xFF})},
        {"another tag only", tiff_block(true, 0x0110, 3, 1, 6)},
    };
    const RgbaImage stored = block_picture("ABC/DEF", 8, 8);
    for (const char* extension : {"jpg", "png", "webp"}) {
        SaveOptions options;
        options.extension = extension;
        options.quality = 100;
        const std::vector<uint8_t> plain = encode_image(stored, options).value();
        const std::string name = std::string("f.") + extension;
        const RgbaImage expected = load_image_bytes(plain.data(), plain.size(), name).value();
        for (const auto& b : blocks) {
            SCOPED_TRACE(name + ": " + b.what);
            const std::vector<uint8_t> file = with_exif(stored, extension, b.block);
            Result<RgbaImage> loaded = load_image_bytes(file.data(), file.size(), name);
            ASSERT_TRUE(loaded.ok()) << loaded.error();
            EXPECT_TRUE(loaded.value() == expected) << blocks_of(loaded.value(), 3, 2);
        }
    }
    // WebP's EXIF chunk counts only when the VP8X flags announce it, and only
    // whole; here it is the last chunk.
    std::vector<uint8_t> unannounced = with_exif(stored, "webp", six);
    unannounced[20] &= 0xF7;
    std::vector<uint8_t> past_end = with_exif(stored, "webp", six);
    const size_t size_field = past_end.size() - six.size() - 4;
    past_end[size_field + 3] = 0x7F;
    for (const std::vector<uint8_t>& file : {unannounced, past_end}) {
        Result<RgbaImage> loaded = load_image_bytes(file.data(), file.size(), "f.webp");
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(blocks_of(loaded.value(), 3, 2), "ABC/DEF");
    }
}

// Thumbnails read the size of the picture as shown, and their reduced JPEG
// decode is turned as the whole one, whichever the orientation.
TEST(Orientation, AReducedJpegIsTurnedAndTellsTheShownSize) {
    ScratchFolder dir;
    const RgbaImage stored = block_picture("ABC/DEF", 80, 80);  // 240 × 160
    for (uint16_t o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        testing::write_bytes(dir / "telefono.jpg",
                             with_exif(stored, "jpg", orientation_block(o, o % 2 == 0)));
        Result<FitPicture> fit = load_image_to_fit(dir / "telefono.jpg", 96, DECODE_LIMIT);
        ASSERT_TRUE(fit.ok()) << fit.error();
        const bool turned = o >= 5;
        EXPECT_EQ(fit->width, turned ? 160u : 240u);
        EXPECT_EQ(fit->height, turned ? 240u : 160u);
        // A half still covers the 96 × 64 the picture takes in the square.
        EXPECT_EQ(fit->image.width, turned ? 80u : 120u);
        EXPECT_EQ(fit->image.height, turned ? 120u : 80u);
        EXPECT_EQ(blocks_of(fit->image, turned ? 2 : 3, turned ? 3 : 2), SHOWN[o]);
    }
}

// Some writers repeat the Exif segment; the first one counts, for the whole
// picture and for its thumbnail alike, whatever the next ones say.
TEST(Orientation, TheFirstOfTwoExifSegmentsCounts) {
    ScratchFolder dir;
    const RgbaImage stored = block_picture("ABC/DEF", 8, 8);
    const struct {
        uint16_t first;
        uint16_t second;
    } cases[] = {{6, 8}, {1, 5}, {3, 1}, {8, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        // Each segment goes in right after the JFIF one: the second first.
        const std::vector<uint8_t> file =
            testing::jpeg_with_exif(with_exif(stored, "jpg", orientation_block(c.second, true)),
                                    orientation_block(c.first, false));
        const bool turned = c.first >= 5;
        Result<RgbaImage> shown = load_image_bytes(file.data(), file.size(), "f.jpg");
        ASSERT_TRUE(shown.ok()) << shown.error();
        EXPECT_EQ(blocks_of(shown.value(), turned ? 2 : 3, turned ? 3 : 2), SHOWN[c.first]);
        testing::write_bytes(dir / "f.jpg", file);
        Result<FitPicture> fit = load_image_to_fit(dir / "f.jpg", 96, DECODE_LIMIT);
        ASSERT_TRUE(fit.ok()) << fit.error();
        EXPECT_EQ(fit->width, turned ? 16u : 24u);
        EXPECT_EQ(blocks_of(fit->image, turned ? 2 : 3, turned ? 3 : 2), SHOWN[c.first]);
    }
}

// A reader that places its rows upright as it decodes them holds one
// picture; one that turns the whole stored picture holds a scratch of a
// quarter of it beside it while the sides swap, and nothing more for a half
// turn. The decoder's limit counts what each holds.
TEST(Orientation, TheTurnedPictureCountsWithinTheDecoderLimit) {
    ScratchFolder dir;
    const RgbaImage stored = block_picture("ABC/DEF", 8, 8);
    const uint64_t picture = RgbaImage::byte_length(24, 16);
    const uint64_t with_scratch = picture + picture / 4;
    auto interlaced = [&](uint16_t o) {
        return testing::png_with_exif(testing::interlaced_png(dir / "i.png", stored),
                                      orientation_block(o, true));
    };
    auto planes = [&](uint16_t o) {
        return tiff_with_orientation(dir / "p.tif", stored, o, TiffLayout::Planes);
    };
    const struct {
        const char* what;
        const char* name;
        std::vector<uint8_t> turned;
        std::vector<uint8_t> upright;
        uint64_t held;
    } files[] = {
        {"JPEG", "f.jpg", with_exif(stored, "jpg", orientation_block(8, true)),
         with_exif(stored, "jpg", orientation_block(1, true)), picture},
        {"PNG", "f.png", with_exif(stored, "png", orientation_block(8, true)),
         with_exif(stored, "png", orientation_block(1, true)), picture},
        {"interlaced PNG", "f.png", interlaced(8), interlaced(1), with_scratch},
        {"interlaced PNG turned half round", "f.png", interlaced(3), interlaced(1), picture},
        {"WebP", "f.webp", with_exif(stored, "webp", orientation_block(8, true)),
         with_exif(stored, "webp", orientation_block(1, true)), with_scratch},
        {"TIFF read through libtiff's RGBA interface", "f.tif", planes(8), planes(1), with_scratch},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        EXPECT_TRUE(load_image_bytes(f.turned.data(), f.turned.size(), f.name, f.held).ok());
        Result<RgbaImage> over =
            load_image_bytes(f.turned.data(), f.turned.size(), f.name, f.held - 1);
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error(), OVER_LIMIT_TEXT);
        EXPECT_TRUE(load_image_bytes(f.upright.data(), f.upright.size(), f.name, picture).ok());
    }
}

}  // namespace
}  // namespace pelorin
