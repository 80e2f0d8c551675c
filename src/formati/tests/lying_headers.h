#pragma once

// Small files whose headers tell two sizes, for the tests of the size read
// from headers: the decoder reads the one these return as `decoded`; a
// careless reader of the header finds a smaller one.

#include <cstdint>
#include <cstring>
#include <vector>

#include "src/formati/formati.h"

namespace pelorin::testing {

inline std::vector<uint8_t> encoded(uint32_t width, uint32_t height, const char* extension) {
    SaveOptions options;
    options.extension = extension;
    return encode_image(RgbaImage::filled(width, height, 90, 140, 200, 255), options).value();
}

inline void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A TIFF of width × height whose directory names ImageWidth and ImageLength a
// second time, as 1 × 1; libtiff keeps the first of repeated tags.
inline std::vector<uint8_t> tiff_with_repeated_size(uint32_t width, uint32_t height) {
    std::vector<uint8_t> tif = encoded(width, height, "tif");
    auto u16 = [&](size_t at) { return uint32_t{tif[at]} | uint32_t{tif[at + 1]} << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (tif[0] != 'I') {
        return {};  // the encoder writes the machine's order
    }
    const size_t dir = u32(4);
    const size_t count = u16(dir);
    std::vector<uint8_t> entries(tif.begin() + long(dir + 2),
                                 tif.begin() + long(dir + 2 + count * 12));
    for (uint32_t tag : {256u, 257u}) {
        put_le(entries, tag, 2);
        put_le(entries, 3, 2);  // SHORT
        put_le(entries, 1, 4);
        put_le(entries, 1, 4);
    }
    while (tif.size() % 2 != 0) {
        tif.push_back(0);
    }
    const size_t at = tif.size();
    put_le(tif, count + 2, 2);
    tif.insert(tif.end(), entries.begin(), entries.end());
    put_le(tif, 0, 4);  // no next directory
    for (int i = 0; i < 4; ++i) {
        tif[4 + i] = static_cast<uint8_t>(at >> (8 * i));
    }
    return tif;
}

// One directory line of an icon and the PNG it holds.
struct IconLine {
    uint8_t side;  // 0 stands for 256
    uint16_t bits;
    std::vector<uint8_t> png;
};

inline std::vector<uint8_t> icon_of(const std::vector<IconLine>& lines) {
    std::vector<uint8_t> ico;
    put_le(ico, 0, 2);
    put_le(ico, 1, 2);
    put_le(ico, lines.size(), 2);
    size_t at = 6 + 16 * lines.size();
    for (const IconLine& line : lines) {
        ico.insert(ico.end(), {line.side, line.side, 0, 0});
        put_le(ico, 1, 2);  // planes
        put_le(ico, line.bits, 2);
        put_le(ico, line.png.size(), 4);
        put_le(ico, at, 4);
        at += line.png.size();
    }
    for (const IconLine& line : lines) {
        ico.insert(ico.end(), line.png.begin(), line.png.end());
    }
    return ico;
}

// An icon of four entries: three 16 × 16 lines holding 1 × 1 PNGs, then a
// 256 × 256 line, the largest, holding a width × height PNG.
inline std::vector<uint8_t> icon_with_four_entries(uint32_t width, uint32_t height) {
    const std::vector<uint8_t> small = encoded(1, 1, "png");
    return icon_of({{16, 32, small},
                    {16, 32, small},
                    {16, 32, small},
                    {0, 32, encoded(width, height, "png")}});
}

// An icon whose one directory line says 1 × 1 over a 32-bit bitmap of
// width × height (which must be small: the bitmap is stored whole).
inline std::vector<uint8_t> icon_with_small_line(uint32_t width, uint32_t height) {
    std::vector<uint8_t> dib;
    put_le(dib, 40, 4);
    put_le(dib, width, 4);
    put_le(dib, 2 * height, 4);  // colour and mask rows
    put_le(dib, 1, 2);
    put_le(dib, 32, 2);
    dib.resize(40, 0);
    dib.resize(40 + size_t{width} * height * 4, 0xFF);
    dib.resize(dib.size() + (width + 31) / 32 * 4 * height, 0);
    std::vector<uint8_t> ico;
    put_le(ico, 0, 2);
    put_le(ico, 1, 2);
    put_le(ico, 1, 2);
    ico.insert(ico.end(), {1, 1, 0, 0});
    put_le(ico, 1, 2);
    put_le(ico, 32, 2);
    put_le(ico, dib.size(), 4);
    put_le(ico, 22, 4);
    ico.insert(ico.end(), dib.begin(), dib.end());
    return ico;
}

// An icon of two 16 × 16 lines, 8 and 32 bits deep (the deep one first when
// `deep_first`): the 8-bit line holds a 1 × 1 PNG, the 32-bit line a
// width × height PNG, so the size tells which one was read.
inline std::vector<uint8_t> icon_with_two_depths(uint32_t width, uint32_t height, bool deep_first) {
    IconLine shallow{16, 8, encoded(1, 1, "png")};
    IconLine deep{16, 32, encoded(width, height, "png")};
    return deep_first ? icon_of({deep, shallow}) : icon_of({shallow, deep});
}

// A BMP of width × height stored top row first, which its header tells by a
// negative height.
inline std::vector<uint8_t> top_down_bmp(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bmp = encoded(width, height, "bmp");
    const uint32_t negative = 0u - height;
    for (int i = 0; i < 4; ++i) {
        bmp[22 + i] = static_cast<uint8_t>(negative >> (8 * i));
    }
    return bmp;
}

// A JPEG of width × height whose tables come before its frame header, after
// a comment that holds a whole 8 × 8 JPEG (as a thumbnail in Exif would).
inline std::vector<uint8_t> jpeg_with_tables_first(uint32_t width, uint32_t height) {
    const std::vector<uint8_t> jpg = encoded(width, height, "jpg");
    const std::vector<uint8_t> thumb = encoded(8, 8, "jpg");
    std::vector<std::vector<uint8_t>> tables, others;
    size_t at = 2;
    while (at + 4 <= jpg.size() && jpg[at + 1] != 0xDA) {
        const size_t length = (size_t{jpg[at + 2]} << 8) + jpg[at + 3];
        std::vector<uint8_t> segment(jpg.begin() + long(at), jpg.begin() + long(at + 2 + length));
        (jpg[at + 1] == 0xC4 || jpg[at + 1] == 0xDB ? tables : others).push_back(segment);
        at += 2 + length;
    }
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xFE};
    put_le(out, 0, 2);
    out[4] = static_cast<uint8_t>((thumb.size() + 2) >> 8);
    out[5] = static_cast<uint8_t>(thumb.size() + 2);
    out.insert(out.end(), thumb.begin(), thumb.end());
    for (const auto& t : tables) {
        out.insert(out.end(), t.begin(), t.end());
    }
    for (const auto& o : others) {
        out.insert(out.end(), o.begin(), o.end());
    }
    out.insert(out.end(), jpg.begin() + long(at), jpg.end());
    return out;
}

}  // namespace pelorin::testing
