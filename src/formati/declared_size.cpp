// The size a file's header declares, read without decoding: the batch uses
// it to guess how much memory a file will take before it admits it.

#include <webp/decode.h>

#include <cstring>
#include <fstream>

#include "src/formati/codecs.h"
#include "src/formati/formati.h"
#include "src/formati/text.h"

namespace pelorin {

namespace {

uint32_t read_u16be(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}
uint32_t read_u32be(const uint8_t* p) {
    return (read_u16be(p) << 16) | read_u16be(p + 2);
}

// Reads `n` bytes at `at`; false when the file is shorter.
bool read_at(std::ifstream& in, uint64_t at, uint8_t* out, size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return in.gcount() == static_cast<std::streamsize>(n);
}

std::optional<DeclaredSize> sized(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return DeclaredSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// The first frame header (SOFn) found by walking the markers.
std::optional<DeclaredSize> jpeg_size(std::ifstream& in) {
    uint64_t at = 2;
    uint8_t m[9];
    for (int guard = 0; guard < 4096; ++guard) {
        if (!read_at(in, at, m, 4) || m[0] != 0xFF) {
            return std::nullopt;
        }
        uint8_t marker = m[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!read_at(in, at, m, 9)) {
                return std::nullopt;
            }
            return sized(read_u16be(m + 7), read_u16be(m + 5));
        }
        at += 2 + read_u16be(m + 2);
    }
    return std::nullopt;
}

// Width and length of the first directory (classic TIFF only).
std::optional<DeclaredSize> tiff_size(std::ifstream& in, bool little) {
    uint8_t h[8];
    if (!read_at(in, 0, h, 8)) {
        return std::nullopt;
    }
    auto u16 = [little](const uint8_t* p) { return little ? read_u16le(p) : read_u16be(p); };
    auto u32 = [little](const uint8_t* p) { return little ? read_u32le(p) : read_u32be(p); };
    uint64_t dir = u32(h + 4);
    uint8_t n[2];
    if (!read_at(in, dir, n, 2)) {
        return std::nullopt;
    }
    uint64_t width = 0, height = 0;
    for (uint32_t i = 0, count = u16(n); i < count && i < 4096; ++i) {
        uint8_t e[12];
        if (!read_at(in, dir + 2 + 12ull * i, e, 12)) {
            return std::nullopt;
        }
        uint32_t tag = u16(e);
        uint32_t type = u16(e + 2);
        uint64_t value = type == 3 ? u16(e + 8) : u32(e + 8);
        if (tag == 256) {
            width = value;
        } else if (tag == 257) {
            height = value;
        }
    }
    return sized(width, height);
}

}  // namespace

std::optional<DeclaredSize> read_declared_size(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    uint8_t b[64] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    const size_t n = static_cast<size_t>(in.gcount());
    auto starts = [&](const char* magic, size_t len) {
        return n >= len && std::memcmp(b, magic, len) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8) && n >= 24) {
        return sized(read_u32be(b + 16), read_u32be(b + 20));
    }
    if ((starts("GIF87a", 6) || starts("GIF89a", 6)) && n >= 10) {
        return sized(read_u16le(b + 6), read_u16le(b + 8));
    }
    if (starts("\xff\xd8", 2)) {
        return jpeg_size(in);
    }
    if (starts("II*\0", 4) || starts("MM\0*", 4)) {
        return tiff_size(in, b[0] == 'I');
    }
    if (starts("BM", 2) && n >= 26) {
        if (read_u32le(b + 14) == 12) {
            return sized(read_u16le(b + 18), read_u16le(b + 20));
        }
        int32_t h = static_cast<int32_t>(read_u32le(b + 22));
        return sized(static_cast<int32_t>(read_u32le(b + 18)) < 0 ? 0 : read_u32le(b + 18),
                     h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h));
    }
    if (starts("RIFF", 4) || lower_extension(path) == "webp") {
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(b, n, &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0) {
            return std::nullopt;
        }
        return sized(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height));
    }
    if (starts("\0\0\1\0", 4) && n >= 22) {
        // The largest entry; an embedded PNG may be larger than its entry says.
        uint64_t best = 0;
        DeclaredSize size{};
        for (uint32_t i = 0, count = read_u16le(b + 4); i < count && 6 + 16 * (i + 1) <= n; ++i) {
            const uint8_t* e = b + 6 + 16 * i;
            uint32_t w = e[0] == 0 ? 256 : e[0];
            uint32_t h = e[1] == 0 ? 256 : e[1];
            uint8_t png[24];
            if (read_at(in, read_u32le(e + 12), png, 24) &&
                std::memcmp(png, "\x89PNG\r\n\x1a\n", 8) == 0) {
                w = read_u32be(png + 16);
                h = read_u32be(png + 20);
            }
            if (uint64_t{w} * h > best) {
                best = uint64_t{w} * h;
                size = DeclaredSize{w, h};
            }
        }
        return best > 0 ? std::optional<DeclaredSize>(size) : std::nullopt;
    }
    if (lower_extension(path) == "tga" && n >= 18) {
        return sized(read_u16le(b + 12), read_u16le(b + 14));
    }
    return std::nullopt;
}

}  // namespace pelorin
