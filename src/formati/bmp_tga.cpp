// BMP and TGA. stb_image reads most of them once the headers have shown
// that the file holds all the pixel data it announces; run-length BMPs are
// decoded here.

#include <algorithm>
#include <cstring>

#include "src/formati/codecs.h"
#include "src/formati/formati.h"

namespace pelorin {

namespace {

// Compression codes read from offset 30 of an info header of 40 or more bytes; any code other than
// these two RLE ones, or an RLE code whose bit depth does not match, goes to the stb_image path
// after the size checks.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;

Result<RgbaImage> truncated() {
    return Result<RgbaImage>::failure("file troncato");
}

// RLE4 and RLE8 pixel data: pixels the runs never reach stay transparent.
Result<RgbaImage> decode_bmp_rle(ByteView b, uint32_t width, uint32_t height, bool bottom_up,
                                 int bits, const std::vector<Rgb>& palette, size_t data_at) {
    RgbaImage image;
    if (!allocate_image(image, width, height)) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    uint64_t x = 0;
    uint64_t y = 0;  // counted in file order
    // Writes one palette index at the current position and always advances x, even past the row's
    // end, so runs that overshoot the width are dropped rather than wrapped. With bottom_up and
    // height 4, file row y = 0 lands in image row 3. An index past the palette keeps the pixel's
    // existing colour but still makes it opaque.
    auto put = [&](uint32_t index) {
        if (x < width && y < height) {
            uint32_t row =
                bottom_up ? height - 1 - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
            uint8_t* d = image.at(static_cast<uint32_t>(x), row);
            if (index < palette.size()) {
                d[0] = palette[index][0];
                d[1] = palette[index][1];
                d[2] = palette[index][2];
            }
            d[3] = 255;
        }
        ++x;
    };
    size_t pos = data_at;
    // The loop ends once y reaches the height, through end-of-line or move codes, or at an
    // explicit end-of-bitmap; running out of bytes first fails as truncated.
    while (y < height) {
        if (pos + 2 > b.size) {
            return truncated();
        }
        uint8_t count = b.data[pos];
        uint8_t value = b.data[pos + 1];
        pos += 2;
        // An encoded run repeats one byte count times; in RLE4 it alternates its high and low
        // nibbles, so count 3 with value 0x3A gives indices 3, 10, 3.
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15));
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move
            if (pos + 2 > b.size) {
                return truncated();
            }
            // A move only adds to x and y in file order; x and y are 64-bit so repeated moves
            // cannot wrap, and positions outside the image are skipped by put.
            x += b.data[pos];
            y += b.data[pos + 1];
            pos += 2;
        } else {  // literal pixels, padded to a 16-bit boundary
            // Bytes the literal occupies before padding: RLE4 packs two pixels per byte, so value
            // 5 needs 3 bytes and pads to 4; RLE8 value 3 also pads to 4.
            size_t bytes = bits == 8 ? value : (value + 1u) / 2;
            size_t padded = (bytes + 1) & ~size_t{1};
            if (pos + padded > b.size) {
                return truncated();
            }
            for (uint32_t i = 0; i < value; ++i) {
                uint8_t byte = b.data[pos + (bits == 8 ? i : i / 2)];
                put(bits == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 15));
            }
            pos += padded;
        }
    }
    return image;
}

}  // namespace

// Headers too short to judge yet give an empty answer, not an error. A 12-byte core header stores
// 16-bit sides at 18 and 20; larger headers store signed 32-bit sides at 18 and 22. Sizes 13 to 39
// are rejected.
std::string bmp_header_error(ByteView b) {
    if (b.size < 18) {
        return {};
    }
    uint32_t header = read_u32le(b.data + 14);
    if (header < 12 || (header > 12 && header < 40)) {
        return "intestazione BMP non valida";
    }
    // Only the first 40 bytes of any larger header are ever read.
    if (b.size < 14u + std::min<uint32_t>(header, 40)) {
        return {};
    }
    int64_t width = header == 12 ? read_u16le(b.data + 18)
                                 : int64_t{static_cast<int32_t>(read_u32le(b.data + 18))};
    int64_t height = header == 12 ? read_u16le(b.data + 20)
                                  : int64_t{static_cast<int32_t>(read_u32le(b.data + 22))};
    // A negative width is passed on as 0, and a negative height (a top-down file) by its
    // magnitude.
    uint64_t w = width < 0 ? 0 : static_cast<uint64_t>(width);
    uint64_t h = static_cast<uint64_t>(height < 0 ? -height : height);
    return check_image_size(w, h, DECODE_LIMIT);
}

Result<RgbaImage> decode_bmp(ByteView b, uint64_t limit) {
    if (b.size < 18) {
        return truncated();
    }
    // Offset of the pixel data, from the 14-byte file header.
    uint32_t data_at = read_u32le(b.data + 10);
    uint32_t header = read_u32le(b.data + 14);
    if (header < 12 || b.size < 14u + std::min<uint32_t>(header, 40)) {
        return header < 12 ? Result<RgbaImage>::failure("intestazione BMP non valida")
                           : truncated();
    }
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = BI_RGB, colours_used = 0;
    if (header == 12) {
        width = read_u16le(b.data + 18);
        height = read_u16le(b.data + 20);
        bits = read_u16le(b.data + 24);
    } else if (header >= 40) {
        width = static_cast<int32_t>(read_u32le(b.data + 18));
        height = static_cast<int32_t>(read_u32le(b.data + 22));
        bits = read_u16le(b.data + 28);
        compression = read_u32le(b.data + 30);
        colours_used = read_u32le(b.data + 46);
    } else {
        return Result<RgbaImage>::failure("intestazione BMP non valida");
    }
    // A positive height means rows are stored bottom to top; decode_bmp_rle flips them.
    bool bottom_up = height > 0;
    uint64_t w = width < 0 ? 0 : static_cast<uint64_t>(width);
    uint64_t h = static_cast<uint64_t>(height < 0 ? -height : height);
    std::string size_error = check_image_size(w, h, limit);
    if (!size_error.empty()) {
        return Result<RgbaImage>::failure(size_error);
    }
    if ((compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4)) {
        // The palette follows the info header, 4 bytes per entry; colours_used caps it at 2^bits,
        // and 0 means the full table, so RLE8 with 0 reads 256 entries, 1024 bytes.
        size_t palette_at = 14 + header;
        size_t entries =
            colours_used != 0 ? std::min<uint32_t>(colours_used, 1u << bits) : (size_t{1} << bits);
        if (palette_at + entries * 4 > b.size || data_at > b.size) {
            return truncated();
        }
        std::vector<Rgb> palette(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* q = b.data + palette_at + i * 4;
            // Entries are stored blue, green, red, then an unused byte.
            palette[i] = Rgb{q[2], q[1], q[0]};
        }
        return decode_bmp_rle(b, static_cast<uint32_t>(w), static_cast<uint32_t>(h), bottom_up,
                              static_cast<int>(bits), palette, data_at);
    }
    if (bits == 0 || bits > 32) {
        return Result<RgbaImage>::failure("profondità BMP non gestita");
    }
    // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 · 4 = 12 bytes. The file
    // must hold stride · h bytes from data_at before stb_image sees it.
    uint64_t stride = (w * bits + 31) / 32 * 4;
    if (uint64_t{data_at} + stride * h > b.size) {
        return truncated();
    }
    return decode_with_stb(b);
}

// The 18-byte TGA header: sides at 12 and 14, bits per pixel at 16, image type at 2. Types 1, 2
// and 3 are uncompressed colour-mapped, true-colour and grey; 9, 10 and 11 are their run-length
// forms.
std::string tga_header_error(ByteView b) {
    if (b.size < 18) {
        return {};
    }
    const uint8_t* p = b.data;
    std::string size_error = check_image_size(read_u16le(p + 12), read_u16le(p + 14), DECODE_LIMIT);
    if (!size_error.empty()) {
        return size_error;
    }
    if (p[16] == 0 || p[16] > 32) {
        return "profondità TGA non gestita";
    }
    uint32_t type = p[2];
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
        return "tipo di TGA non gestito";
    }
    return {};
}

Result<RgbaImage> decode_tga(ByteView b, uint64_t limit) {
    if (b.size < 18) {
        return truncated();
    }
    const uint8_t* p = b.data;
    uint32_t id_length = p[0];
    uint32_t map_type = p[1];
    uint32_t type = p[2];
    uint32_t map_length = read_u16le(p + 5);
    uint32_t map_bits = p[7];
    uint32_t width = read_u16le(p + 12);
    uint32_t height = read_u16le(p + 14);
    uint32_t bits = p[16];
    std::string size_error = check_image_size(width, height, limit);
    if (!size_error.empty()) {
        return Result<RgbaImage>::failure(size_error);
    }
    if (bits == 0 || bits > 32) {
        return Result<RgbaImage>::failure("profondità TGA non gestita");
    }
    // Start of the pixel data: after the header, the image ID and the colour map; a map of 256
    // entries at 24 bits adds 768 bytes.
    uint64_t at =
        18 + id_length + (map_type == 1 ? uint64_t{map_length} * ((map_bits + 7) / 8) : 0);
    // Bytes per pixel round up, so 15-bit pixels take 2.
    uint64_t pixel_bytes = (bits + 7) / 8;
    uint64_t pixels = uint64_t{width} * height;
    if (type == 1 || type == 2 || type == 3) {
        if (at + pixels * pixel_bytes > b.size) {
            return truncated();
        }
    } else if (type == 9 || type == 10 || type == 11) {
        // Walk the packets: the file must hold every pixel the header promises.
        uint64_t seen = 0;
        while (seen < pixels) {
            if (at >= b.size) {
                return truncated();
            }
            // The high bit marks a run packet holding one pixel value; the low seven bits are the
            // count minus one, so 0x83 is 4 pixels from 1 value and 0x03 is 4 raw pixels.
            uint8_t packet = p[at++];
            uint64_t count = (packet & 127u) + 1u;
            at += (packet & 128u) ? pixel_bytes : count * pixel_bytes;
            if (at > b.size) {
                return truncated();
            }
            // The last packet may overshoot the pixel count; the loop still ends.
            seen += count;
        }
    } else {
        return Result<RgbaImage>::failure("tipo di TGA non gestito");
    }
    // stb_image honours the top/bottom bit of the descriptor but not the
    // right/left one: a right-origin file is mirrored here.
    Result<RgbaImage> image = decode_with_stb(b);
    // Bit 4 of the descriptor byte marks a right-to-left origin.
    if (image && (p[17] & 0x10) != 0) {
        RgbaImage& img = image.value();
        for (uint32_t y = 0; y < img.height; ++y) {
            uint8_t* row = img.at(0, y);
            for (uint32_t l = 0, r = img.width - 1; l < r; ++l, --r) {
                std::swap_ranges(row + size_t{l} * 4, row + size_t{l} * 4 + 4, row + size_t{r} * 4);
            }
        }
    }
    return image;
}

// Rows take 3 bytes per pixel padded to 4, so width 5 gives 15 bytes, stride 16, pad 1.
Result<Bytes> encode_bmp(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    uint64_t stride = (uint64_t{image.width} * 3 + 3) & ~uint64_t{3};
    uint64_t data = stride * image.height;
    // The file size field is 32 bits and the side fields are signed, hence these limits.
    if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF || 54 + data > 0xFFFFFFFFu) {
        return Result<Bytes>::failure("immagine troppo grande per il formato BMP");
    }
    Bytes out;
    out.reserve(static_cast<size_t>(54 + data));
    out.push_back('B');
    out.push_back('M');
    // File size, reserved word, pixel offset 54 (14-byte file header plus 40-byte info header),
    // then the info header's size.
    put_u32le(out, static_cast<uint32_t>(54 + data));
    put_u32le(out, 0);
    put_u32le(out, 54);
    put_u32le(out, 40);
    put_u32le(out, image.width);
    put_u32le(out, image.height);  // positive: rows bottom to top
    put_u16le(out, 1);
    put_u16le(out, 24);
    put_u32le(out, BI_RGB);
    put_u32le(out, static_cast<uint32_t>(data));
    put_u32le(out, 0);  // no resolution
    put_u32le(out, 0);
    put_u32le(out, 0);
    put_u32le(out, 0);
    size_t pad = static_cast<size_t>(stride - uint64_t{image.width} * 3);
    // Rows go out bottom to top to match the positive height, each RGBA pixel written as blue,
    // green, red.
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t* row = image.at(0, y);
        for (uint32_t x = 0; x < image.width; ++x) {
            out.push_back(row[x * 4 + 2]);
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4]);
        }
        out.insert(out.end(), pad, 0);
    }
    return out;
}

Result<Bytes> encode_tga(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    if (image.width > 65535 || image.height > 65535) {
        return Result<Bytes>::failure("immagine troppo grande per il formato TGA");
    }
    Bytes out;
    out.reserve(18 + image.pixels.size());
    // No image ID, no colour map, type 2 (uncompressed true-colour), zero colour map spec and zero
    // origin.
    const uint8_t header[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), header, header + 12);
    put_u16le(out, image.width);
    put_u16le(out, image.height);
    out.push_back(32);
    out.push_back(0x28);  // rows top to bottom, 8 alpha bits
    // RGBA becomes BGRA, the byte order of 32-bit TGA pixels.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        out.push_back(image.pixels[i + 2]);
        out.push_back(image.pixels[i + 1]);
        out.push_back(image.pixels[i]);
        out.push_back(image.pixels[i + 3]);
    }
    return out;
}

}  // namespace pelorin
