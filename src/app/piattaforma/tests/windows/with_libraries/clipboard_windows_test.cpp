/*
 * Tests the system clipboard's picture handling. An offered picture must come back pixel-exact,
 * both through the program's own reader and as the PNG, CF_DIBV5 and CF_DIB blocks other programs
 * read. Pictures that other programs put must also be read. Two helpers open the clipboard
 * directly through Win32, standing in for those programs.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "src/app/piattaforma/clipboard.h"
#include "src/app/piattaforma/clipboard_dib.h"

namespace pelorin {
namespace {

// A 3×2 picture whose alpha runs 255, 128, 0, 40, 80, 255. Any loss or premultiplication of alpha,
// including colour kept under alpha 0, breaks the exact comparisons.
RgbaImage sample() {
    return *RgbaImage::from_pixels(3, 2, {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                                          10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 255});
}

// Another program's turn at the clipboard: it empties it and puts one block.
void put_as_other_program(UINT format, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    // Once `SetClipboardData` succeeds, the system owns `memory`, so it is not freed here.
    EXPECT_NE(SetClipboardData(format, memory), nullptr);
    CloseClipboard();
}

// Gives nothing both when the clipboard cannot be opened and when no block of `format` is there.
// `GlobalSize` can exceed the bytes put in, so the copy may carry trailing bytes.
std::optional<std::vector<uint8_t>> block_of(UINT format) {
    if (!OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> out;
    if (HANDLE memory = GetClipboardData(format)) {
        const auto* p = static_cast<const uint8_t*>(GlobalLock(memory));
        out.emplace(p, p + GlobalSize(memory));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return out;
}

TEST(WindowsClipboard, AnOfferedPictureComesBackExactlyInEachForm) {
    auto clipboard = make_system_clipboard();
    RgbaImage image = sample();
    ASSERT_TRUE(clipboard->offer_image(image));

    std::optional<ClipboardImage> back = clipboard->read_image();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->bytes, image.pixels);

    // What other programs read: the PNG file and the two bitmaps.
    const UINT png_format = RegisterClipboardFormatW(L"PNG");
    std::optional<std::vector<uint8_t>> png = block_of(png_format);
    ASSERT_TRUE(png);
    std::optional<ClipboardImage> from_png = image_from_clipboard_png(png->data(), png->size());
    ASSERT_TRUE(from_png);
    EXPECT_EQ(from_png->bytes, image.pixels);
    for (UINT format : {UINT{CF_DIBV5}, UINT{CF_DIB}}) {
        std::optional<std::vector<uint8_t>> dib = block_of(format);
        ASSERT_TRUE(dib) << format;
        std::optional<ClipboardImage> from_dib = image_from_dib(dib->data(), dib->size());
        ASSERT_TRUE(from_dib) << format;
        EXPECT_EQ(from_dib->bytes, image.pixels) << format;
    }
}

TEST(WindowsClipboard, ReadsWhatOtherProgramsPut) {
    auto clipboard = make_system_clipboard();
    RgbaImage image = sample();

    // A PNG file alone.
    put_as_other_program(RegisterClipboardFormatW(L"PNG"), *image_to_clipboard_png(image));
    std::optional<ClipboardImage> png = clipboard->read_image();
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bytes, image.pixels);

    // A screenshot tool's 24-bit bitmap, bottom-up: opaque, top row first.
    std::vector<uint8_t> dib(40 + 8 * 2, 0);
    dib[0] = 40;
    dib[4] = 2;
    dib[8] = 2;
    dib[12] = 1;
    dib[14] = 24;
    const uint8_t bottom[6] = {255, 0, 0, 255, 255, 255};  // blue, white (BGR)
    const uint8_t top[6] = {0, 0, 255, 0, 255, 0};         // red, green
    std::memcpy(dib.data() + 40, bottom, 6);
    // The bottom row is stored first at offset 40, and the top row follows at 48.
    std::memcpy(dib.data() + 48, top, 6);
    put_as_other_program(CF_DIB, dib);
    std::optional<ClipboardImage> shot = clipboard->read_image();
    ASSERT_TRUE(shot);
    // Read back top row first: red, green, then blue, white. The 24-bit source has no alpha, so
    // every alpha is 255.
    EXPECT_EQ(shot->bytes, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                                 255, 255, 255, 255}));

    // Text only: no picture.
    const char text[] = "ciao";
    // `sizeof` counts the terminating zero. Emptying the clipboard removes the earlier bitmap, so
    // no picture format remains.
    put_as_other_program(CF_TEXT, std::vector<uint8_t>(text, text + sizeof text));
    EXPECT_FALSE(clipboard->read_image());
}

}  // namespace
}  // namespace pelorin
