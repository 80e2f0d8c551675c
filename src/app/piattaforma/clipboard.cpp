#include "src/app/piattaforma/clipboard.h"

#include <cstring>

#include "src/formati/formati.h"

namespace pelorin {

std::optional<RgbaImage> accept_clipboard_image(ClipboardImage image) {
    // A zero side is no picture, and anything the decoder would refuse to
    // allocate is not one either.
    if (image.width == 0 || image.height == 0 || image.width > UINT32_MAX ||
        image.height > UINT32_MAX) {
        return std::nullopt;
    }
    uint64_t pixels = image.width * image.height;  // both below 2^32: no overflow
    if (pixels > DECODE_LIMIT / 4) {
        return std::nullopt;
    }
    uint64_t needed = pixels * 4;
    if (image.bytes.size() < needed) {
        return std::nullopt;
    }
    image.bytes.resize(static_cast<size_t>(needed));
    auto out = RgbaImage::from_pixels(static_cast<uint32_t>(image.width),
                                      static_cast<uint32_t>(image.height), std::move(image.bytes));
    if (out) {
        out->srgb = true;
    }
    return out;
}

std::optional<std::vector<uint8_t>> image_to_clipboard_png(const RgbaImage& image) {
    SaveOptions options;
    options.extension = "png";
    Result<std::vector<uint8_t>> png = encode_image(image, options);
    if (!png) {
        return std::nullopt;
    }
    return std::move(png.value());
}

std::optional<ClipboardImage> image_from_clipboard_png(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) {
        return std::nullopt;
    }
    Result<RgbaImage> image = load_image_bytes(data, size, "appunti.png", DECODE_LIMIT);
    if (!image) {
        return std::nullopt;
    }
    RgbaImage& img = image.value();
    return ClipboardImage{img.width, img.height, std::move(img.pixels)};
}

}  // namespace pelorin
