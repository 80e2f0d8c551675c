/*
 * Checks and converts clipboard pictures. accept_clipboard_image turns a claimed size and a byte
 * buffer into an RgbaImage or a status text. The PNG helpers encode an image for other programs
 * and decode the PNG bytes they offer, reporting oversized or broken data as a ClipboardProblem.
 */
#include "src/app/piattaforma/clipboard.h"

#include <cstring>

#include "src/formati/formati.h"

namespace pelorin {

Result<RgbaImage> accept_clipboard_image(ClipboardImage image) {
    auto too_large = [] { return Result<RgbaImage>::failure(CLIPBOARD_TOO_LARGE_TEXT); };
    auto damaged = [] { return Result<RgbaImage>::failure(CLIPBOARD_DAMAGED_TEXT); };
    if (image.problem == ClipboardProblem::TooLarge) {
        return too_large();
    }
    // A zero side is no picture, and anything the decoder would refuse to
    // allocate is too large to be one.
    if (image.problem == ClipboardProblem::Damaged || image.width == 0 || image.height == 0) {
        return damaged();
    }
    if (image.width > UINT32_MAX || image.height > UINT32_MAX) {
        return too_large();
    }
    uint64_t pixels = image.width * image.height;  // both below 2^32: no overflow
    // The pixels at four bytes each must fit in DECODE_LIMIT; dividing the limit avoids
    // multiplying first.
    if (pixels > DECODE_LIMIT / 4) {
        return too_large();
    }
    uint64_t needed = pixels * 4;
    // Fewer bytes than the claimed size needs means the claim is not believed; any extra bytes are
    // cut off below.
    if (image.bytes.size() < needed) {
        return damaged();
    }
    image.bytes.resize(static_cast<size_t>(needed));
    auto out = RgbaImage::from_pixels(static_cast<uint32_t>(image.width),
                                      static_cast<uint32_t>(image.height), std::move(image.bytes));
    if (!out) {
        return damaged();
    }
    out->srgb = true;
    return std::move(*out);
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

ClipboardImage clipboard_image_from_bytes(const uint8_t* data, size_t size) {
    Result<RgbaImage> image = load_image_bytes(data, size, u8"appunti.png", DECODE_LIMIT);
    if (!image) {
        ClipboardImage refused;
        // Only the decoder's over-limit text counts as too large; any other failure counts as
        // damage.
        refused.problem = image.error() == OVER_LIMIT_TEXT ? ClipboardProblem::TooLarge
                                                           : ClipboardProblem::Damaged;
        return refused;
    }
    RgbaImage& img = image.value();
    return ClipboardImage{img.width, img.height, std::move(img.pixels)};
}

std::optional<ClipboardImage> image_from_clipboard_png(const uint8_t* data, size_t size) {
    // Bytes without the eight-byte PNG signature get no verdict at all, rather than a problem.
    if (data == nullptr || size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) {
        return std::nullopt;
    }
    return clipboard_image_from_bytes(data, size);
}

}  // namespace pelorin
