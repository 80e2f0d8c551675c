// ICO: written as one PNG entry; read from the largest entry, PNG or a
// device-independent bitmap with its AND mask.

#include <cstring>

#include "src/formati/codecs.h"

namespace pelorin {

namespace {

// Wraps a decoder error text in a failed result, so each refusal below stays one line.
Result<RgbaImage> ico_error(const char* text) {
    return Result<RgbaImage>::failure(text);
}

// Reads a bitmap-header icon entry. It holds a header of at least 40 bytes, a palette of 4-byte
// blue-green-red entries, bottom-up colour rows padded to 4 bytes, and then a 1-bit mask. The mask
// may be left out only by 32-bit entries. Fields are read before the size check because the header
// length itself is checked against `b.size`.
Result<RgbaImage> decode_dib(ByteView b, uint64_t limit) {
    if (b.size < 40) {
        return ico_error("file troncato");
    }
    uint32_t header = read_u32le(b.data);
    int32_t width = static_cast<int32_t>(read_u32le(b.data + 4));
    int32_t double_height = static_cast<int32_t>(read_u32le(b.data + 8));
    uint32_t bits = read_u16le(b.data + 14);
    uint32_t compression = read_u32le(b.data + 16);
    uint32_t colours_used = read_u32le(b.data + 32);
    if (header < 40 || header > b.size) {
        return ico_error("intestazione dell'icona non valida");
    }
    if (compression != 0) {
        return ico_error("compressione dell'icona non gestita");
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return ico_error("profondità dell'icona non gestita");
    }
    // The height counts the colour rows and the mask rows; rows run bottom to top.
    uint64_t w = width < 0 ? 0 : static_cast<uint64_t>(width);
    // A negative width or height becomes 0, which check_image_size refuses as a zero dimension.
    // For example, a stored height of 64 means 32 colour rows and 32 mask rows.
    uint64_t h = double_height < 0 ? 0 : static_cast<uint64_t>(double_height) / 2;
    std::string size_error = check_image_size(w, h, limit);
    if (!size_error.empty()) {
        return Result<RgbaImage>::failure(size_error);
    }
    uint64_t entries = 0;
    if (bits <= 8) {
        // The palette has 2^bits entries unless `colours_used` names fewer. For example, 4 bits
        // with `colours_used` 0 gives 16 entries (64 bytes), and 8 bits with 20 gives 20 entries
        // (80 bytes).
        entries = colours_used != 0 && colours_used < (1u << bits) ? colours_used : (1u << bits);
    }
    uint64_t palette_at = header;
    uint64_t colour_at = palette_at + entries * 4;
    // Rows are padded to whole 32-bit words. For example, w=5 at 24 bits is 120 bits, so
    // (120+31)/32*4 = 16 bytes: 15 of pixels and 1 of padding.
    uint64_t colour_stride = (w * bits + 31) / 32 * 4;
    uint64_t mask_at = colour_at + colour_stride * h;
    // The mask is 1 bit per pixel, padded the same way: w=20 gives (20+31)/32*4 = 4 bytes per row.
    uint64_t mask_stride = (w + 31) / 32 * 4;
    bool has_mask = mask_at + mask_stride * h <= b.size;
    // When `mask_at` fits inside the entry, every colour row does too. Only 32-bit entries may end
    // without a whole mask.
    if (mask_at > b.size || (!has_mask && bits != 32)) {
        return ico_error("file troncato");
    }
    RgbaImage image;
    if (!allocate_image(image, static_cast<uint32_t>(w), static_cast<uint32_t>(h))) {
        return ico_error("memoria esaurita");
    }
    bool any_alpha = false;
    for (uint64_t fy = 0; fy < h; ++fy) {
        const uint8_t* row = b.data + colour_at + fy * colour_stride;
        // Stored row 0 is the bottom of the picture, so it lands on image row h-1.
        uint8_t* out = image.at(0, static_cast<uint32_t>(h - 1 - fy));
        for (uint64_t x = 0; x < w; ++x) {
            uint8_t* d = out + x * 4;
            if (bits <= 8) {
                uint64_t bit = x * bits;
                // Pixels are packed from the high bit down. For bits=4 and x=3: bit=12, so byte 1
                // shifted by 8-4-4=0 gives the low nibble. For bits=1 and x=0 the shift is 7.
                uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past the palette leaves the colour at the zero that allocate_image
                // filled in, but still opaque.
                if (index < entries) {
                    const uint8_t* q = b.data + palette_at + index * 4;
                    d[0] = q[2];
                    d[1] = q[1];
                    d[2] = q[0];
                }
                d[3] = 255;
            } else {
                const uint8_t* q = row + x * (bits / 8);
                d[0] = q[2];
                d[1] = q[1];
                d[2] = q[0];
                d[3] = bits == 32 ? q[3] : 255;
                any_alpha = any_alpha || (bits == 32 && q[3] != 0);
            }
        }
    }
    // 32-bit entries carry their own alpha; the mask counts only when that is all zero.
    if (has_mask && !(bits == 32 && any_alpha)) {
        for (uint64_t fy = 0; fy < h; ++fy) {
            const uint8_t* row = b.data + mask_at + fy * mask_stride;
            uint8_t* out = image.at(0, static_cast<uint32_t>(h - 1 - fy));
            for (uint64_t x = 0; x < w; ++x) {
                // A set mask bit, read from the high bit down like the colour rows, makes the
                // pixel fully transparent.
                bool clear = (row[x / 8] >> (7 - x % 8)) & 1;
                out[x * 4 + 3] = clear ? 0 : 255;
            }
        }
    } else if (bits == 32 && !any_alpha) {
        // A 32-bit entry with all-zero alpha and no whole mask is shown opaque rather than
        // invisible.
        for (size_t i = 3; i < image.pixels.size(); i += 4) {
            image.pixels[i] = 255;
        }
    }
    return image;
}

}  // namespace

// Picks the directory entry with the largest area, where a stored size of 0 counts as 256. Ties go
// to the higher bit count, but only for type 1; other types compare no bit count, so the earliest
// of them wins. The caller must provide `count` 16-byte entries; a count of 0 returns 0.
size_t ico_chosen_entry(const uint8_t* directory, uint32_t count, uint32_t type) {
    size_t best = 0;
    uint64_t best_area = 0;
    uint32_t best_bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = directory + size_t{i} * 16;
        uint64_t w = e[0] == 0 ? 256 : e[0];
        uint64_t h = e[1] == 0 ? 256 : e[1];
        uint32_t bits = type == 1 ? read_u16le(e + 6) : 0;
        if (i == 0 || w * h > best_area || (w * h == best_area && bits > best_bits)) {
            best = i;
            best_area = w * h;
            best_bits = bits;
        }
    }
    return best;
}

// Checks only the 6-byte header. Fewer bytes give no error here. Otherwise the reserved word must
// be 0, the type 1 or 2, and the count nonzero.
std::string ico_header_error(ByteView b) {
    if (b.size < 6) {
        return {};
    }
    uint32_t type = read_u16le(b.data + 2);
    if (read_u16le(b.data) != 0 || (type != 1 && type != 2) || read_u16le(b.data + 4) == 0) {
        return "intestazione dell'icona non valida";
    }
    return {};
}

Result<RgbaImage> decode_ico(ByteView b, uint64_t limit) {
    if (b.size < 6) {
        return ico_error("file troncato");
    }
    uint32_t type = read_u16le(b.data + 2);
    uint32_t count = read_u16le(b.data + 4);
    if (read_u16le(b.data) != 0 || (type != 1 && type != 2) || count == 0) {
        return ico_error("intestazione dell'icona non valida");
    }
    // The whole directory must fit before ico_chosen_entry reads any of it.
    if (6 + uint64_t{count} * 16 > b.size) {
        return ico_error("file troncato");
    }
    const uint8_t* e = b.data + 6 + ico_chosen_entry(b.data + 6, count, type) * 16;
    uint64_t length = read_u32le(e + 8);
    uint64_t offset = read_u32le(e + 12);
    // `offset` is checked first, so `b.size - offset` cannot wrap around.
    if (offset > b.size || length > b.size - offset) {
        return ico_error("file troncato");
    }
    ByteView entry{b.data + offset, static_cast<size_t>(length)};
    // An entry starting with the PNG signature goes to the PNG decoder; anything else is read as a
    // bitmap.
    if (entry.size >= 8 && std::memcmp(entry.data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return decode_png(entry, limit);
    }
    return decode_dib(entry, limit);
}

// Writes a 6-byte header and one 16-byte entry, then the PNG of the whole image, so the data
// starts at byte 22. Sides over 256 are refused because the entry stores each side in one byte.
Result<Bytes> encode_ico(const RgbaImage& image) {
    if (image.width > 256 || image.height > 256) {
        return Result<Bytes>::failure("un'icona non supera 256 × 256 pixel");
    }
    Result<Bytes> png = encode_png(image);
    if (!png) {
        return png;
    }
    Bytes out;
    out.reserve(22 + png->size());
    put_u16le(out, 0);
    put_u16le(out, 1);  // icon
    put_u16le(out, 1);  // one entry
    // 256 does not fit in a byte and is written as 0, which ico_chosen_entry reads back as 256.
    out.push_back(static_cast<uint8_t>(image.width == 256 ? 0 : image.width));
    out.push_back(static_cast<uint8_t>(image.height == 256 ? 0 : image.height));
    out.push_back(0);  // no palette
    out.push_back(0);
    put_u16le(out, 1);   // planes
    put_u16le(out, 32);  // bits per pixel
    put_u32le(out, static_cast<uint32_t>(png->size()));
    put_u32le(out, 22);
    out.insert(out.end(), png->begin(), png->end());
    return out;
}

}  // namespace pelorin
