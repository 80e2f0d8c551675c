#pragma once

// Files whose pictures are stored on their side, as phones store them: an
// Exif block with an Orientation tag put into a JPEG, PNG or WebP made by our
// encoders, and a picture of flat coloured blocks whose block centres stay
// true through JPEG, so that any mirror or turn shows.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/formati/formati.h"

namespace pelorin::testing {

// Colours of the blocks, by letter: far apart in at least one channel.
struct BlockColour {
    char letter;
    uint8_t r, g, b;
};
inline constexpr BlockColour BLOCK_COLOURS[] = {
    {'A', 220, 30, 30},  {'B', 30, 200, 40},  {'C', 30, 40, 220},
    {'D', 230, 220, 40}, {'E', 200, 40, 200}, {'F', 40, 210, 210},
};

inline const BlockColour& block_colour(char letter) {
    for (const BlockColour& c : BLOCK_COLOURS) {
        if (c.letter == letter) {
            return c;
        }
    }
    std::abort();
}

// Rows of letters split by "/" ("ABC/DEF"), each letter a block of
// block_w × block_h opaque pixels.
inline RgbaImage block_picture(const std::string& rows, uint32_t block_w, uint32_t block_h) {
    std::vector<std::string> lines(1);
    for (char c : rows) {
        if (c == '/') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    const uint32_t cols = static_cast<uint32_t>(lines[0].size());
    RgbaImage image =
        RgbaImage::filled(cols * block_w, static_cast<uint32_t>(lines.size()) * block_h);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const BlockColour& c = block_colour(lines[y / block_h][x / block_w]);
            uint8_t* p = image.at(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
    return image;
}

// The letters of a picture's blocks, read at their centres; a centre whose
// colour is none of the blocks' gives "?". The grid is cols × rows.
inline std::string blocks_of(const RgbaImage& image, uint32_t cols, uint32_t rows) {
    std::string out;
    for (uint32_t by = 0; by < rows; ++by) {
        if (by > 0) {
            out += '/';
        }
        for (uint32_t bx = 0; bx < cols; ++bx) {
            const uint8_t* p = image.at((2 * bx + 1) * image.width / (2 * cols),
                                        (2 * by + 1) * image.height / (2 * rows));
            char found = '?';
            for (const BlockColour& c : BLOCK_COLOURS) {
                if (std::abs(p[0] - c.r) <= 24 && std::abs(p[1] - c.g) <= 24 &&
                    std::abs(p[2] - c.b) <= 24) {
                    found = c.letter;
                }
            }
            out += found;
        }
    }
    return out;
}

// A TIFF structure whose first directory holds one entry: `tag` of `type`
// with `count` values, the value field `value` (a SHORT left in its first two
// bytes), in either byte order.
inline std::vector<uint8_t> tiff_block(bool little, uint16_t tag, uint16_t type, uint32_t count,
                                       uint32_t value) {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    };
    out.push_back(little ? 'I' : 'M');
    out.push_back(little ? 'I' : 'M');
    put(42, 2);
    put(8, 4);  // the first directory
    put(1, 2);
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    if (type == 3 && count == 1) {
        put(value, 2);
        put(0, 2);
    } else {
        put(value, 4);
    }
    put(0, 4);  // no next directory
    return out;
}

// The Orientation tag as writers write it: one SHORT.
inline std::vector<uint8_t> orientation_block(uint16_t orientation, bool little) {
    return tiff_block(little, 0x0112, 3, 1, orientation);
}

inline void put_be(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The JPEG with an APP1 segment holding `payload` right after its JFIF
// segment, before any other.
inline std::vector<uint8_t> jpeg_with_app1(std::vector<uint8_t> jpeg,
                                           const std::vector<uint8_t>& payload) {
    size_t at = 2;
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0) {
        at += 2 + ((size_t{jpeg[4]} << 8) | jpeg[5]);
    }
    std::vector<uint8_t> segment = {0xFF, 0xE1};
    put_be(segment, static_cast<uint32_t>(2 + payload.size()), 2);
    segment.insert(segment.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + static_cast<long>(at), segment.begin(), segment.end());
    return jpeg;
}

// The JPEG with "Exif\0\0" and `tiff` in an APP1 segment.
inline std::vector<uint8_t> jpeg_with_exif(std::vector<uint8_t> jpeg,
                                           const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return jpeg_with_app1(std::move(jpeg), payload);
}

// The PNG with an eXIf chunk right after its header.
inline std::vector<uint8_t> png_with_exif(std::vector<uint8_t> png,
                                          const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> chunk;
    put_be(chunk, static_cast<uint32_t>(tiff.size()), 4);
    chunk.insert(chunk.end(), {'e', 'X', 'I', 'f'});
    chunk.insert(chunk.end(), tiff.begin(), tiff.end());
    put_be(chunk,
           static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + tiff.size()))),
           4);
    const size_t after_header = 8 + 12 + 13;
    png.insert(png.begin() + after_header, chunk.begin(), chunk.end());
    return png;
}

inline void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The simple WebP of a width × height picture made extended: a VP8X chunk
// announcing Exif, its image chunk, and an EXIF chunk at the end.
inline std::vector<uint8_t> webp_with_exif(const std::vector<uint8_t>& webp, uint32_t width,
                                           uint32_t height, const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    put_le32(body, 10);
    body.insert(body.end(), {0x08, 0, 0, 0});  // the Exif flag
    for (uint32_t side : {width - 1, height - 1}) {
        body.insert(body.end(), {static_cast<uint8_t>(side), static_cast<uint8_t>(side >> 8),
                                 static_cast<uint8_t>(side >> 16)});
    }
    body.insert(body.end(), webp.begin() + 12, webp.end());
    body.insert(body.end(), {'E', 'X', 'I', 'F'});
    put_le32(body, static_cast<uint32_t>(tiff.size()));
    body.insert(body.end(), tiff.begin(), tiff.end());
    if (tiff.size() % 2 != 0) {
        body.push_back(0);
    }
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    put_le32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The picture encoded as `extension` ("jpg" at quality 100, "png", "webp")
// with `tiff` as its Exif block.
inline std::vector<uint8_t> with_exif(const RgbaImage& image, const std::string& extension,
                                      const std::vector<uint8_t>& tiff) {
    SaveOptions options;
    options.extension = extension;
    options.quality = 100;
    std::vector<uint8_t> plain = encode_image(image, options).value();
    if (extension == "jpg") {
        return jpeg_with_exif(plain, tiff);
    }
    if (extension == "png") {
        return png_with_exif(plain, tiff);
    }
    return webp_with_exif(plain, image.width, image.height, tiff);
}

}  // namespace pelorin::testing
