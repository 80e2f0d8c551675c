// GIF through giflib: the first image of the file on its logical screen;
// writing one frame with an exact palette when the image has few colours,
// otherwise with our own quantiser.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "src/formati/codecs.h"
#include "src/formati/quantize.h"

namespace pelorin {

namespace {

// A read cursor over the caller's bytes, handed to giflib as UserData; pos never passes size.
struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Copies at most what is left, so near the end it returns fewer than n bytes, and 0 once pos
// reaches size; it never reads past the data.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
    GifInput* in = static_cast<GifInput*>(gif->UserData);
    if (n <= 0) {
        return 0;
    }
    size_t take = std::min(static_cast<size_t>(n), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, take);
    in->pos += take;
    return static_cast<int>(take);
}

// Appends to the Bytes given to EGifOpen; an allocation failure returns 0, a short write that
// giflib sees as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    try {
        out->insert(out->end(), data, data + n);
    } catch (...) {
        return 0;
    }
    return n;
}

// Closes the decoder on every return from decode_gif, the early failures included.
struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader() {
        if (gif) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
};

// GifErrorString can give null for a code it does not know; then a generic text is used.
std::string gif_error_text(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "GIF non valido";
}

}  // namespace

Result<RgbaImage> decode_gif(ByteView bytes, uint64_t limit) {
    GifInput input{bytes.data, bytes.size, 0};
    int err = 0;
    GifReader reader;
    reader.gif = DGifOpen(&input, gif_read, &err);
    GifFileType* gif = reader.gif;
    if (gif == nullptr) {
        return Result<RgbaImage>::failure(gif_error_text(err));
    }
    // The transparent index from the latest graphics control extension before the image; -1 means
    // none. Each such extension replaces it.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return Result<RgbaImage>::failure(gif_error_text(gif->Error));
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return Result<RgbaImage>::failure("GIF senza immagini");
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                return Result<RgbaImage>::failure(gif_error_text(gif->Error));
            }
            // ext[0] is the block's length, at least 4 so that ext[4] exists; bit 0 of ext[1] says
            // whether ext[4] is the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                transparent = (ext[1] & 1) ? ext[4] : -1;
            }
            // The extension's remaining sub-blocks must be consumed before the next record can be
            // read.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    return Result<RgbaImage>::failure(gif_error_text(gif->Error));
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) {
            continue;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
            return Result<RgbaImage>::failure(gif_error_text(gif->Error));
        }
        const GifImageDesc& desc = gif->Image;
        // Negative sizes or offsets clamp to 0.
        uint32_t fw = static_cast<uint32_t>(std::max(0, desc.Width));
        uint32_t fh = static_cast<uint32_t>(std::max(0, desc.Height));
        uint32_t left = static_cast<uint32_t>(std::max(0, desc.Left));
        uint32_t top = static_cast<uint32_t>(std::max(0, desc.Top));
        uint32_t cw = static_cast<uint32_t>(std::max(0, gif->SWidth));
        uint32_t ch = static_cast<uint32_t>(std::max(0, gif->SHeight));
        if (cw == 0 || ch == 0) {  // no logical screen: the frame is the picture
            // For example, left 10 and width 20 give a canvas 30 wide.
            cw = left + fw;
            ch = top + fh;
        }
        // Checked against limit before anything is allocated.
        std::string size_error = check_image_size(cw, ch, limit);
        if (!size_error.empty()) {
            return Result<RgbaImage>::failure(size_error);
        }
        // The frame's local colour table wins over the global one; with neither, pixels only get
        // alpha 255.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        RgbaImage image;
        if (!allocate_image(image, cw, ch)) {
            return Result<RgbaImage>::failure("memoria esaurita");
        }
        // A frame with no area gives the empty, fully transparent canvas.
        if (fw == 0 || fh == 0) {
            return image;
        }
        Bytes line(fw);
        // Interlaced rows arrive in four passes: 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then 1,
        // 3, 5….
        static const uint32_t start[4] = {0, 4, 2, 1};
        static const uint32_t step[4] = {8, 8, 4, 2};
        int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            uint32_t y0 = desc.Interlace ? start[pass] : 0;
            uint32_t dy = desc.Interlace ? step[pass] : 1;
            for (uint32_t y = y0; y < fh; y += dy) {
                if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) {
                    return Result<RgbaImage>::failure(gif_error_text(gif->Error));
                }
                // A 64-bit sum, so top plus y cannot wrap. Rows below the canvas are still read,
                // keeping the decoder's line order, but they are not drawn.
                uint64_t cy = uint64_t{top} + y;
                if (cy >= ch) {
                    continue;
                }
                for (uint32_t x = 0; x < fw; ++x) {
                    uint64_t cx = uint64_t{left} + x;
                    // Pixels past the right edge of the canvas are dropped.
                    if (cx >= cw) {
                        break;
                    }
                    uint8_t* d = image.at(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
                    int idx = line[x];
                    if (idx == transparent) {
                        continue;  // stays transparent black
                    }
                    if (map != nullptr && idx < map->ColorCount) {
                        d[0] = map->Colors[idx].Red;
                        d[1] = map->Colors[idx].Green;
                        d[2] = map->Colors[idx].Blue;
                    }
                    d[3] = 255;
                }
            }
        }
        // Only the first image is returned; any later frames are never read.
        return image;
    }
}

Result<Bytes> encode_gif(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    // GIF stores the screen and image sides in 16 bits.
    if (image.width > 65535 || image.height > 65535) {
        return Result<Bytes>::failure("immagine troppo grande per il formato GIF");
    }
    IndexedImage indexed;
    try {
        indexed = index_for_gif(image);
    } catch (const std::bad_alloc&) {
        return Result<Bytes>::failure("memoria esaurita");
    }
    // The smallest bits with 2^bits at least the palette size, never below 1: 5 colours give 3
    // bits and 8 entries, and the 3 spare entries are black.
    int bits = 1;
    while ((size_t{1} << bits) < indexed.palette.size()) {
        ++bits;
    }
    int colours = 1 << bits;
    ColorMapObject* map = GifMakeMapObject(colours, nullptr);
    if (map == nullptr) {
        return Result<Bytes>::failure("memoria esaurita");
    }
    for (int i = 0; i < colours; ++i) {
        Rgb c = static_cast<size_t>(i) < indexed.palette.size() ? indexed.palette[i] : Rgb{0, 0, 0};
        map->Colors[i] = GifColorType{c[0], c[1], c[2]};
    }
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &err);
    if (gif == nullptr) {
        GifFreeMapObject(map);
        return Result<Bytes>::failure(gif_error_text(err));
    }
    // Sets the GIF89 version, which the graphics control extension needs.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, static_cast<int>(image.width), static_cast<int>(image.height),
                                bits, 0, map) != GIF_ERROR;
    if (ok && indexed.transparent >= 0) {
        // The flag byte 1 marks a transparent index, the two delay bytes are 0, and the last byte
        // is the index.
        uint8_t gce[4] = {0x01, 0, 0, static_cast<uint8_t>(indexed.transparent)};
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) != GIF_ERROR;
    }
    // Not interlaced, at 0,0 over the whole screen, with no local map, so the screen's map
    // applies.
    ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width),
                                static_cast<int>(image.height), false, nullptr) != GIF_ERROR;
    // One row of indices at a time; the loop stops at the first failed row.
    for (uint32_t y = 0; ok && y < image.height; ++y) {
        ok = EGifPutLine(gif, indexed.indices.data() + static_cast<size_t>(y) * image.width,
                         static_cast<int>(image.width)) != GIF_ERROR;
    }
    // The first failure is kept; the error from closing is used only when every earlier step
    // succeeded.
    int write_error = gif->Error;
    if (EGifCloseFile(gif, &err) == GIF_ERROR && ok) {
        ok = false;
        write_error = err;
    }
    // The map is freed after closing, on every path once EGifOpen has succeeded.
    GifFreeMapObject(map);
    if (!ok) {
        return Result<Bytes>::failure(gif_error_text(write_error));
    }
    return out;
}

}  // namespace pelorin
