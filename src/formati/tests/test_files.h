#pragma once

// Helpers of the file tests: a scratch folder per test and small images.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "src/formati/formati.h"
#include "src/formati/tests/png_fixture.h"

namespace pelorin::testing {

struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "formati-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path = mkdtemp(buf.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// 7 × 5 pixels, every one a different colour; the columns carry alpha 0, 1,
// 128, 254, 255, 255, 255 so that premultiplication or a lost colour under
// transparent pixels shows, and no two rows are alike so a flip shows.
inline RgbaImage sample_image() {
    RgbaImage img = RgbaImage::filled(7, 5);
    const uint8_t alphas[7] = {0, 1, 128, 254, 255, 255, 255};
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 7; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = static_cast<uint8_t>(17 + 31 * x + 3 * y);
            p[1] = static_cast<uint8_t>(200 - 29 * y + x);
            p[2] = static_cast<uint8_t>(37 * (x + y) + 5);
            p[3] = alphas[x];
        }
    }
    return img;
}

// Noise that does not compress (a hash of each byte's place, which neither
// PNG's filters nor WebP's predictors foresee), alpha included: encoders'
// output outgrows their first buffers and grows through several doublings.
inline RgbaImage noise_image(uint32_t width, uint32_t height) {
    RgbaImage image = RgbaImage::filled(width, height, 0, 0, 0, 255);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint64_t x = (i + 1) * 0x9E3779B97F4A7C15u;
        x ^= x >> 31;
        image.pixels[i] = static_cast<uint8_t>((x * 0xBF58476D1CE4E5B9u) >> 56);
    }
    return image;
}

// The image as an interlaced PNG written by libpng (the program writes none),
// through a file at `path`; empty when it cannot be written.
inline std::vector<uint8_t> interlaced_png(const fs::path& path, const RgbaImage& image) {
    PngFixture spec;
    spec.width = image.width;
    spec.height = image.height;
    spec.interlace = PNG_INTERLACE_ADAM7;
    spec.rows = image.pixels.data();
    spec.row_bytes = size_t{image.width} * 4;
    return write_png_fixture(path.c_str(), spec) ? read_bytes(path) : std::vector<uint8_t>{};
}

}  // namespace pelorin::testing
