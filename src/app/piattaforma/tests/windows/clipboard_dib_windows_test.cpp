#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "src/app/piattaforma/clipboard_dib.h"

namespace pelorin {
namespace {

// Top row red, green; bottom row blue, half-transparent grey.
RgbaImage sample() {
    return *RgbaImage::from_pixels(
        2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 128, 128, 128, 128});
}

std::vector<uint8_t> rgb_of(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out.insert(out.end(), rgba.begin() + i, rgba.begin() + i + 3);
    }
    return out;
}

// The system draws our bitmap, and a bitmap it writes itself is read back:
// both agree on which row is the top one and which byte is red.
TEST(WindowsDib, TheSystemAndWeAgreeOnRowsAndChannels) {
    RgbaImage image = sample();
    for (const auto& dib : {image_to_dibv5(image), image_to_dib(image)}) {
        HDC dc = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc, nullptr);
        // A 32-bit top-down canvas: its first row is the picture's top.
        BITMAPINFO canvas_info{};
        canvas_info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        canvas_info.bmiHeader.biWidth = 2;
        canvas_info.bmiHeader.biHeight = -2;
        canvas_info.bmiHeader.biPlanes = 1;
        canvas_info.bmiHeader.biBitCount = 32;
        canvas_info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP canvas = CreateDIBSection(dc, &canvas_info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(canvas, nullptr);
        HGDIOBJ old = SelectObject(dc, canvas);
        const auto* header = reinterpret_cast<const BITMAPINFO*>(dib.data());
        const uint8_t* rows = dib.data() + header->bmiHeader.biSize;
        ASSERT_NE(SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, header, DIB_RGB_COLORS), 0);
        GdiFlush();
        const auto* drawn = static_cast<const uint8_t*>(bits);
        // Opaque pixels (the grey one's colour depends on how alpha is drawn).
        const uint8_t expect_bgr[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::memcmp(drawn + 4 * i, expect_bgr[i], 3), 0) << "pixel " << i;
        }

        // The system writes the canvas out as a 24-bit bottom-up bitmap.
        std::vector<uint8_t> out(sizeof(BITMAPINFOHEADER) + 8 * 2);
        auto* out_info = reinterpret_cast<BITMAPINFO*>(out.data());
        out_info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        out_info->bmiHeader.biWidth = 2;
        out_info->bmiHeader.biHeight = 2;
        out_info->bmiHeader.biPlanes = 1;
        out_info->bmiHeader.biBitCount = 24;
        out_info->bmiHeader.biCompression = BI_RGB;
        SelectObject(dc, old);
        ASSERT_EQ(GetDIBits(dc, canvas, 0, 2, out.data() + sizeof(BITMAPINFOHEADER), out_info,
                            DIB_RGB_COLORS),
                  2);
        std::optional<ClipboardImage> back = image_from_dib(out.data(), out.size());
        ASSERT_TRUE(back);
        std::vector<uint8_t> got = rgb_of(back->bytes);
        std::vector<uint8_t> want = rgb_of(image.pixels);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 9),
                  std::vector<uint8_t>(want.begin(), want.begin() + 9));
        EXPECT_EQ(back->bytes[3], 255);  // 24 bits: opaque
        DeleteObject(canvas);
        DeleteDC(dc);
    }
}

}  // namespace
}  // namespace pelorin
