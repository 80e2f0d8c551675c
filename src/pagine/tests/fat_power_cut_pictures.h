#pragma once

// What the power-cut tests' writer and the tests share: the lines the
// writer prints and the pictures it saves, made again on the test's side
// to compare byte for byte.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/formati/formati.h"

namespace pelorin::fat_power_cut {

namespace fs = std::filesystem;

// Printed by the writer once every call has reported success.
inline constexpr const char* ALL_REPORTED = "PELORIN-FAT: tutto riportato come scritto";
// Printed by the writer before the text of a call that failed.
inline constexpr const char* FAILED = "PELORIN-FAT: fallito: ";

// A small opaque picture of smooth noise, a few kilobytes as PNG: several
// clusters of 512 bytes.
inline RgbaImage picture(uint32_t seed) {
    RgbaImage image = RgbaImage::filled(48, 40, 0, 0, 0, 255);
    uint32_t state = seed * 2654435761u + 1u;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(x * 5 + (state >> 28));
            p[1] = static_cast<uint8_t>(y * 6 + (state >> 24 & 0x3F));
            p[2] = static_cast<uint8_t>(seed * 40 + (state >> 16 & 0x7F));
        }
    }
    return image;
}

inline SaveOptions png_options() {
    SaveOptions options;
    options.extension = "png";
    return options;
}

inline std::string png_bytes(uint32_t seed) {
    Result<Bytes> bytes = encode_image(picture(seed), png_options());
    return bytes ? std::string(bytes.value().begin(), bytes.value().end()) : std::string();
}

// Writes the file in place, as the stick's earlier contents: no temporary
// name takes a place in the folder.
inline std::string put_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    return out ? std::string() : "non scritto: " + path.string();
}

}  // namespace pelorin::fat_power_cut
