#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace geom {

// The one picture type of the program and the vectoriser: 8-bit R, G, B and
// straight (not premultiplied) alpha, row-major, rows top to bottom, sRGB.
// `pixels` always holds exactly width × height × 4 bytes.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    bool srgb = true;  // colour-space tag; every image the program makes carries it

    // Byte length of a w × h image, computed in 64 bits.
    static constexpr uint64_t byte_length(uint32_t w, uint32_t h) {
        return uint64_t{w} * uint64_t{h} * 4u;
    }

    // A w × h image filled with one colour. Sizes are the caller's to limit.
    static RgbaImage filled(uint32_t w, uint32_t h, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
                            uint8_t a = 0) {
        RgbaImage img;
        img.width = w;
        img.height = h;
        img.pixels.resize(static_cast<size_t>(byte_length(w, h)));
        for (size_t i = 0; i < img.pixels.size(); i += 4) {
            img.pixels[i] = r;
            img.pixels[i + 1] = g;
            img.pixels[i + 2] = b;
            img.pixels[i + 3] = a;
        }
        return img;
    }

    // Takes ownership of a buffer; none when its length is not w × h × 4.
    static std::optional<RgbaImage> from_pixels(uint32_t w, uint32_t h,
                                                std::vector<uint8_t> bytes) {
        if (bytes.size() != byte_length(w, h)) {
            return std::nullopt;
        }
        RgbaImage img;
        img.width = w;
        img.height = h;
        img.pixels = std::move(bytes);
        return img;
    }

    bool empty() const { return width == 0 || height == 0; }
    bool valid() const { return pixels.size() == byte_length(width, height); }
    uint64_t pixel_count() const { return uint64_t{width} * height; }

    size_t offset(uint32_t x, uint32_t y) const {
        return (static_cast<size_t>(y) * width + x) * 4;
    }
    uint8_t* at(uint32_t x, uint32_t y) { return pixels.data() + offset(x, y); }
    const uint8_t* at(uint32_t x, uint32_t y) const { return pixels.data() + offset(x, y); }

    bool operator==(const RgbaImage&) const = default;
};

}  // namespace geom
