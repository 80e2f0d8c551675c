// Loading when memory is short, in children whose address space is capped:
// every reader either gives the picture or the loader's message, never
// ending the program, and a picture stored on its side needs little more
// room than the same picture stored upright, however wide and short it is.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/base/tests/address_space_child.h"
#include "src/formati/formati.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/formati/tests/grey_files.h"
#include "src/formati/tests/libjpeg_file.h"
#include "src/formati/tests/test_files.h"
#include "src/formati/tests/tiff_orientation.h"
#include "src/formati/upright.h"
#include "src/ops/large_image.h"

namespace pelorin {
namespace {

using testing::orientation_block;
using testing::ScratchFolder;
using testing::tiff_with_orientation;
using testing::TiffLayout;

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// Exit statuses of a child.
constexpr int LOADED = 0;
constexpr int REFUSED = 1;
constexpr int OTHER_MESSAGE = 2;
constexpr int WRONG_PIXELS = 3;
constexpr int THREW = 4;  // an exception left the loader

// Before the first fixture is made.
const int allocations_within_caps = test_support::keep_allocations_within_caps();

struct LoadFile {
    const char* what;
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> encoded(const RgbaImage& image, const char* extension) {
    SaveOptions options;
    options.extension = extension;
    options.quality = 90;
    return encode_image(image, options).value();
}

// Each reader's way through a file, stored on its side and as it is.
std::vector<LoadFile> every_reader(const fs::path& dir) {
    // 1 MiB of pixels, with rows enough for JPEG's two halves.
    const RgbaImage wide = testing::noise_image(1024, 256);
    const RgbaImage icon = testing::noise_image(256, 256);
    const std::vector<uint8_t> jpeg = encoded(wide, "jpg");
    const std::vector<uint8_t> progressive = testing::libjpeg_file(wide, 90, true, false);
    auto six = [](const std::vector<uint8_t>& jpg) {
        return testing::jpeg_with_exif(jpg, orientation_block(6, true));
    };
    const fs::path tif = dir / "f.tif";
    return {
        {"PNG", "f.png", testing::png_with_exif(encoded(wide, "png"), orientation_block(6, true))},
        {"interlaced PNG", "f.png",
         testing::png_with_exif(testing::interlaced_png(dir / "i.png", wide),
                                orientation_block(6, true))},
        {"JPEG in halves", "f.jpg", six(jpeg)},
        {"progressive JPEG", "f.jpg", six(progressive)},
        {"WebP", "f.webp",
         testing::webp_with_exif(encoded(wide, "webp"), wide.width, wide.height,
                                 orientation_block(6, true))},
        {"lossy WebP", "f.webp", testing::grey_webp(1024, 256, 6)},
        {"TIFF strips", "f.tif", tiff_with_orientation(tif, wide, 6, TiffLayout::Strips)},
        {"TIFF strips untagged", "f.tif", tiff_with_orientation(tif, wide, 1, TiffLayout::Strips)},
        {"TIFF tiles", "f.tif", tiff_with_orientation(tif, wide, 6, TiffLayout::Tiles)},
        {"TIFF planes", "f.tif", tiff_with_orientation(tif, wide, 6, TiffLayout::Planes)},
        {"grey TIFF panorama", "f.tif", testing::grey_tiff(tif, 65536, 4, 6)},
        {"GIF", "f.gif", encoded(wide, "gif")},
        {"BMP", "f.bmp", encoded(wide, "bmp")},
        {"TGA", "f.tga", encoded(wide, "tga")},
        {"ICO", "f.ico", encoded(icon, "ico")},
    };
}

// Under every cap from one where nothing fits to one where everything does,
// each child loads the file: the picture it gives is the one loaded without
// a cap, and a load that fails says so in the loader's words, a file it
// could read failing for want of memory, not as damaged. A child that dies
// (an exception left the loader, a codec crashed) fails the test.
TEST(LoadMemory, EveryReaderGivesThePictureOrTheLoadersMessage) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    ScratchFolder dir;
    std::vector<uint64_t> caps;
    for (uint64_t cap = 0; cap <= 8 * MiB; cap += 256 * KiB) {
        caps.push_back(cap);
    }
    // Room for the second decoding thread's stack and heap as well.
    caps.push_back(256 * MiB);
    for (const LoadFile& file : every_reader(dir.path)) {
        SCOPED_TRACE(file.what);
        ASSERT_FALSE(file.bytes.empty());
        const fs::path path = dir / file.name;
        testing::write_bytes(path, file.bytes);
        const Result<RgbaImage> whole = load_image_file(path);
        ASSERT_TRUE(whole.ok()) << whole.error();
        // The loader's two messages: the file could not be read, or decoded.
        const std::string unread = "Non riesco a leggere " + path.string() + ": ";
        const std::string refused = file.name + ": non è un'immagine che so aprire – ";
        // Decoding short of memory: our own reason, or a library's in Italian
        // (libjpeg's and libtiff's name what they were allocating).
        auto short_of_memory = [&](const std::string& text) {
            return text.rfind(refused, 0) == 0 &&
                   (text.find("memoria esaurita", refused.size()) != std::string::npos ||
                    text.find("memoria insufficiente", refused.size()) != std::string::npos);
        };
        std::vector<test_support::RunningChild> children;
        for (uint64_t cap : caps) {
            children.push_back(test_support::start_with_address_space(cap, [&](std::string& text) {
                std::optional<Result<RgbaImage>> loaded;
                try {
                    loaded = load_image_file(path);
                } catch (...) {
                    return THREW;
                }
                test_support::lift_address_space_limit();
                if (loaded->ok()) {
                    return loaded->value() == whole.value() ? LOADED : WRONG_PIXELS;
                }
                text = loaded->error();
                return text.rfind(unread, 0) == 0 || short_of_memory(text) ? REFUSED
                                                                           : OTHER_MESSAGE;
            }));
        }
        for (size_t i = 0; i < caps.size(); ++i) {
            const test_support::ChildEnd end = test_support::wait_for(children[i]);
            SCOPED_TRACE(std::to_string(caps[i] / KiB) + " KiB more: " + end.text);
            EXPECT_TRUE(end.exited && (end.code == LOADED || end.code == REFUSED))
                << (end.exited ? "exit status " : "killed by signal ") << end.code;
            if (i + 1 == caps.size()) {
                EXPECT_EQ(end.code, LOADED);
            }
        }
    }
}

// A whole decoded picture is turned in its own buffer: mirrored or turned
// half round with no room beside it, and turned a quarter with room for a
// quarter of it; short of that, the turn is memory run out, and the program
// goes on.
TEST(LoadMemory, AWholePictureIsTurnedWithinAQuarterOfItsRoomMore) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    RgbaImage stored = testing::noise_image(1024, 1024);
    const uint64_t quarter = stored.pixels.size() / 4;
    for (uint8_t o = 2; o <= 8; ++o) {
        const Result<RgbaImage> uncapped = turn_upright(copy_image(stored), o);
        ASSERT_TRUE(uncapped.ok()) << uncapped.error();
        for (const uint64_t cap : {quarter / 4, quarter + 256 * KiB}) {
            SCOPED_TRACE("orientation " + std::to_string(o) + ", " + std::to_string(cap / KiB) +
                         " KiB more");
            const test_support::ChildEnd end = test_support::wait_for(
                test_support::start_with_address_space(cap, [&](std::string& text) {
                    std::optional<Result<RgbaImage>> turned;
                    try {
                        turned = turn_upright(std::move(stored), o);
                    } catch (...) {
                        return THREW;
                    }
                    if (turned->ok()) {
                        return turned->value() == uncapped.value() ? LOADED : WRONG_PIXELS;
                    }
                    text = turned->error();
                    return text == "memoria esaurita" ? REFUSED : OTHER_MESSAGE;
                }));
            ASSERT_TRUE(end.exited) << "killed by signal " << end.code;
            EXPECT_EQ(end.code, o >= 5 && cap < quarter ? REFUSED : LOADED) << end.text;
        }
    }
}

// The least room, to 128 KiB, in which the file loads; 0 when even `most`
// is not enough.
uint64_t room_to_load(const std::vector<uint8_t>& bytes, const std::string& name, uint64_t most) {
    auto loads_within = [&](uint64_t cap) {
        const test_support::ChildEnd end =
            test_support::wait_for(test_support::start_with_address_space(cap, [&](std::string&) {
                try {
                    return load_image_bytes(bytes.data(), bytes.size(), name).ok() ? LOADED
                                                                                   : REFUSED;
                } catch (...) {
                    return THREW;
                }
            }));
        return end.exited && end.code == LOADED;
    };
    if (!loads_within(most)) {
        return 0;
    }
    uint64_t low = 0;  // too little
    uint64_t high = most;
    while (high - low > 128 * KiB) {
        const uint64_t middle = low + (high - low) / 2;
        (loads_within(middle) ? high : low) = middle;
    }
    return high;
}

// The same picture stored untagged and tagged, as a file named `name`.
struct Pair {
    const char* what;
    const char* name;
    std::vector<uint8_t> untagged;
    std::vector<uint8_t> tagged;
    // When not 0, the most room the tagged file may take beyond the
    // untagged one's.
    uint64_t most_beyond = 0;
};

// Each tagged file loads within half as much room again as its untagged one,
// and within `most_beyond` more where the pair sets it.
template <size_t N>
void expect_tagged_within_half_again(const Pair (&pairs)[N]) {
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.what);
        ASSERT_FALSE(pair.untagged.empty());
        ASSERT_FALSE(pair.tagged.empty());
        const uint64_t untagged = room_to_load(pair.untagged, pair.name, 256 * MiB);
        const uint64_t tagged = room_to_load(pair.tagged, pair.name, 256 * MiB);
        ASSERT_GT(untagged, 0u);
        ASSERT_GT(tagged, 0u);
        EXPECT_LE(tagged, untagged + untagged / 2)
            << "tagged " << tagged / KiB << " KiB, untagged " << untagged / KiB << " KiB";
        if (pair.most_beyond != 0) {
            EXPECT_LE(tagged, untagged + pair.most_beyond)
                << "tagged " << tagged / KiB << " KiB, untagged " << untagged / KiB << " KiB";
        }
    }
}

// A picture 4 rows high and 262144 pixels wide, tagged to be turned a
// quarter, loads within half as much room again as the same picture
// untagged: what a reader holds to place rows upright grows with the
// picture, not with its width alone. Grey, so that the untagged reader
// holds little beside the picture. The PNG and TIFF readers place rows
// upright through a band of at most half the picture's rows, so their
// tagged file needs at most half the picture more (to two steps of the
// search), where a band of all four rows would need the whole picture
// more; a strip libtiff reads in rows of its own keeps the band to those.
// (Readers that turn a whole stored picture follow.)
TEST(LoadMemory, ATaggedPanoramaNeedsAtMostHalfAgainTheRoomOfTheUntaggedOne) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    ScratchFolder dir;
    constexpr uint32_t WIDTH = 1u << 18;
    constexpr uint32_t HEIGHT = 4;
    constexpr uint64_t HALF_BAND = RgbaImage::byte_length(WIDTH, HEIGHT) / 2 + 256 * KiB;
    const RgbaImage jpeg_panorama = testing::noise_image(65500, HEIGHT);
    const std::vector<uint8_t> jpeg = encoded(jpeg_panorama, "jpg");
    auto tagged_jpeg = [&](uint16_t o) {
        return testing::jpeg_with_exif(jpeg, orientation_block(o, true));
    };
    const Pair pairs[] = {
        {"PNG", "f.png", testing::grey_png(dir / "u.png", WIDTH, HEIGHT, 1),
         testing::grey_png(dir / "t.png", WIDTH, HEIGHT, 6), HALF_BAND},
        {"TIFF strip", "f.tif", testing::grey_tiff(dir / "u.tif", WIDTH, HEIGHT, 1),
         testing::grey_tiff(dir / "t.tif", WIDTH, HEIGHT, 6), HALF_BAND},
        {"TIFF strip read whole", "f.tif",
         testing::grey_tiff(dir / "u.tif", WIDTH, HEIGHT, 1, 0, COMPRESSION_LZW),
         testing::grey_tiff(dir / "t.tif", WIDTH, HEIGHT, 6, 0, COMPRESSION_LZW), HALF_BAND},
        {"TIFF tile as wide as the picture", "f.tif",
         testing::grey_tiff(dir / "u.tif", WIDTH, HEIGHT, 1, WIDTH),
         testing::grey_tiff(dir / "t.tif", WIDTH, HEIGHT, 6, WIDTH), HALF_BAND},
        {"JPEG", "f.jpg", tagged_jpeg(1), tagged_jpeg(6)},
    };
    expect_tagged_within_half_again(pairs);
}

// Readers that decode the whole stored picture before turning it (an
// interlaced PNG, a WebP, a TIFF through libtiff's RGBA interface) load a
// picture tagged to be turned a quarter within half as much room again as
// the same picture untagged: the turn holds a scratch of part of the
// picture, not a second picture. A panorama four rows high, and a picture
// two pixels wide, which is turned the other way round.
TEST(LoadMemory, APictureTurnedWholeNeedsAtMostHalfAgainTheRoomOfTheUntaggedOne) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    ScratchFolder dir;
    const Pair pairs[] = {
        {"interlaced PNG", "f.png", testing::grey_png(dir / "u.png", 2048, 1024, 1, true),
         testing::grey_png(dir / "t.png", 2048, 1024, 6, true)},
        {"WebP", "f.webp", testing::grey_webp(2048, 1024, 1), testing::grey_webp(2048, 1024, 6)},
        {"TIFF panorama through RGBA", "f.tif",
         testing::bilevel_tiff(dir / "u.tif", 1u << 18, 4, 1),
         testing::bilevel_tiff(dir / "t.tif", 1u << 18, 4, 6)},
        {"narrow TIFF through RGBA", "f.tif", testing::bilevel_tiff(dir / "u.tif", 2, 1u << 20, 1),
         testing::bilevel_tiff(dir / "t.tif", 2, 1u << 20, 8)},
    };
    expect_tagged_within_half_again(pairs);
}

}  // namespace
}  // namespace pelorin
