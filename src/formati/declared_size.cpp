// The size a file's header declares, read without decoding: the batch uses
// it to guess how much memory a file will take before it admits it.

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "src/formati/codecs.h"
#include "src/formati/format_of.h"
#include "src/formati/formati.h"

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

// Where the next 0xFF at or after `at` is, looking at most `cap` bytes ahead.
std::optional<uint64_t> next_ff(std::ifstream& in, uint64_t at, uint64_t cap) {
    uint8_t block[4096];
    for (uint64_t end = at + cap; at < end;) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(block), sizeof block);
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) {
            return std::nullopt;
        }
        const void* ff = std::memchr(block, 0xFF, got);
        if (ff != nullptr) {
            return at + static_cast<size_t>(static_cast<const uint8_t*>(ff) - block);
        }
        at += got;
    }
    return std::nullopt;
}

// The first frame header (SOFn), walking the markers as libjpeg does: bytes
// between segments are skipped up to the next 0xFF; the scan or the end
// before a frame header leaves the size unknown.
std::optional<DeclaredSize> jpeg_size(std::ifstream& in) {
    constexpr uint64_t GARBAGE_CAP = uint64_t{1} << 20;
    uint64_t at = 2;
    uint8_t m[9];
    for (int guard = 0; guard < 4096; ++guard) {
        std::optional<uint64_t> ff = next_ff(in, at, GARBAGE_CAP);
        if (!ff || !read_at(in, *ff, m, 4)) {
            return std::nullopt;
        }
        at = *ff;
        uint8_t marker = m[1];
        if (marker == 0xFF || marker == 0x00) {  // a fill byte, or a stuffed one in the garbage
            at += marker == 0x00 ? 2 : 1;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            return std::nullopt;
        }
        bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!read_at(in, at, m, 9)) {
                return std::nullopt;
            }
            return sized(read_u16be(m + 7), read_u16be(m + 5));
        }
        // A length below 2 still takes its own two bytes.
        at += 2 + std::max<uint32_t>(2, read_u16be(m + 2));
    }
    return std::nullopt;
}

// Width and length of the first directory as libtiff reads them: the first
// of repeated tags counts, a value must be single and of an unsigned integer
// type; anything else weighs as unknown.
std::optional<DeclaredSize> tiff_size(std::ifstream& in) {
    uint8_t h[16];
    if (!read_at(in, 0, h, 8)) {
        return std::nullopt;
    }
    const bool little = h[0] == 'I';
    auto u16 = [little](const uint8_t* p) { return little ? read_u16le(p) : read_u16be(p); };
    auto u32 = [little](const uint8_t* p) { return little ? read_u32le(p) : read_u32be(p); };
    auto u64 = [&](const uint8_t* p) {
        return little ? (uint64_t{u32(p + 4)} << 32) | u32(p)
                      : (uint64_t{u32(p)} << 32) | u32(p + 4);
    };
    const bool big = u16(h + 2) == 43;
    if (big && (!read_at(in, 8, h + 8, 8) || u16(h + 4) != 8 || u16(h + 6) != 0)) {
        return std::nullopt;
    }
    const uint64_t dir = big ? u64(h + 8) : u32(h + 4);
    const size_t count_bytes = big ? 8 : 2;
    const size_t entry_bytes = big ? 20 : 12;
    uint8_t n[8];
    if (!read_at(in, dir, n, count_bytes)) {
        return std::nullopt;
    }
    const uint64_t count = big ? u64(n) : u16(n);
    if (count > 4096) {  // libtiff refuses such a directory
        return std::nullopt;
    }
    std::vector<uint8_t> entries(static_cast<size_t>(count) * entry_bytes);
    if (!read_at(in, dir + count_bytes, entries.data(), entries.size())) {
        return std::nullopt;
    }
    std::optional<uint64_t> width, height;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + i * entry_bytes;
        const uint32_t tag = u16(e);
        std::optional<uint64_t>& field = tag == 256 ? width : height;
        if ((tag != 256 && tag != 257) || field) {
            continue;
        }
        const uint32_t type = u16(e + 2);
        const uint64_t values = big ? u64(e + 4) : u32(e + 4);
        const uint8_t* v = e + (big ? 12 : 8);
        if (values == 1 && type == 1) {  // BYTE
            field = v[0];
        } else if (values == 1 && type == 3) {  // SHORT
            field = u16(v);
        } else if (values == 1 && type == 4) {  // LONG
            field = u32(v);
        } else if (values == 1 && type == 16 && big) {  // LONG8
            field = u64(v);
        } else {
            return std::nullopt;
        }
    }
    if (!width || !height) {
        return std::nullopt;
    }
    return sized(*width, *height);
}

// The first image's size on its logical screen; without a screen, the frame
// reaches as far as its corner.
std::optional<DeclaredSize> gif_size(std::ifstream& in, const uint8_t* b, size_t n) {
    if (n < 13) {
        return std::nullopt;
    }
    if (read_u16le(b + 6) != 0 && read_u16le(b + 8) != 0) {
        return sized(read_u16le(b + 6), read_u16le(b + 8));
    }
    uint64_t at = 13 + ((b[10] & 0x80) ? 3u << ((b[10] & 7) + 1) : 0);
    for (int guard = 0; guard < 65536; ++guard) {
        uint8_t r[10];
        if (!read_at(in, at, r, 1)) {
            return std::nullopt;
        }
        if (r[0] == 0x2C) {
            if (!read_at(in, at, r, 10)) {
                return std::nullopt;
            }
            return sized(uint64_t{read_u16le(r + 1)} + read_u16le(r + 5),
                         uint64_t{read_u16le(r + 3)} + read_u16le(r + 7));
        }
        if (r[0] != 0x21) {
            return std::nullopt;
        }
        // An extension: its label, then sub-blocks up to an empty one.
        at += 2;
        for (; guard < 65536; ++guard) {
            if (!read_at(in, at, r, 1)) {
                return std::nullopt;
            }
            at += 1 + r[0];
            if (r[0] == 0) {
                break;
            }
        }
    }
    return std::nullopt;
}

// The entry decode_ico picks, by what the entry itself holds: a PNG's header
// or a bitmap's, whose height counts the mask rows too.
std::optional<DeclaredSize> ico_size(std::ifstream& in) {
    uint8_t h[6];
    if (!read_at(in, 0, h, 6)) {
        return std::nullopt;
    }
    const uint32_t type = read_u16le(h + 2);
    const uint32_t count = read_u16le(h + 4);
    if (read_u16le(h) != 0 || (type != 1 && type != 2) || count == 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> directory(size_t{count} * 16);
    if (!read_at(in, 6, directory.data(), directory.size())) {
        return std::nullopt;
    }
    const uint8_t* e = directory.data() + ico_chosen_entry(directory.data(), count, type) * 16;
    const uint32_t length = read_u32le(e + 8);
    uint8_t head[24];
    if (length < sizeof head || !read_at(in, read_u32le(e + 12), head, sizeof head)) {
        return std::nullopt;
    }
    if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return sized(read_u32be(head + 16), read_u32be(head + 20));
    }
    const int32_t width = static_cast<int32_t>(read_u32le(head + 4));
    const int32_t double_height = static_cast<int32_t>(read_u32le(head + 8));
    if (width <= 0 || double_height <= 0) {
        return std::nullopt;
    }
    return sized(static_cast<uint32_t>(width), static_cast<uint32_t>(double_height) / 2);
}

}  // namespace

std::optional<DeclaredSize> read_declared_size(const fs::path& path) {
    Format format = Format::Unknown;
    return read_declared_size(path, format);
}

std::optional<DeclaredSize> read_declared_size(const fs::path& path, Format& format) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    uint8_t b[64] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    const size_t n = static_cast<size_t>(in.gcount());
    // The format the loader will decode the file as.
    format = format_of(ByteView{b, n}, path);
    switch (format) {
        case Format::Png:
            if (n < 24 || std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0) {
                return std::nullopt;
            }
            return sized(read_u32be(b + 16), read_u32be(b + 20));
        case Format::Gif:
            return gif_size(in, b, n);
        case Format::Jpeg:
            return jpeg_size(in);
        case Format::Tiff:
            return tiff_size(in);
        case Format::Bmp: {
            if (n < 26) {
                return std::nullopt;
            }
            if (read_u32le(b + 14) == 12) {
                return sized(read_u16le(b + 18), read_u16le(b + 20));
            }
            int32_t h = static_cast<int32_t>(read_u32le(b + 22));
            return sized(static_cast<int32_t>(read_u32le(b + 18)) < 0 ? 0 : read_u32le(b + 18),
                         h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h));
        }
        case Format::Webp: {
            WebPBitstreamFeatures f;
            if (WebPGetFeatures(b, n, &f) != VP8_STATUS_OK || f.width <= 0 || f.height <= 0) {
                return std::nullopt;
            }
            return sized(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height));
        }
        case Format::Ico:
            return ico_size(in);
        case Format::Tga:
            if (n < 18) {
                return std::nullopt;
            }
            return sized(read_u16le(b + 12), read_u16le(b + 14));
        case Format::Unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace pelorin
