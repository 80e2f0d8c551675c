#include "src/app/piattaforma/clipboard.h"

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

}  // namespace pelorin
