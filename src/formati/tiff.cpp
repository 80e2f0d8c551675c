// TIFF through libtiff over memory streams. 8- and 16-bit grey, RGB and
// palette files are read sample by sample; the rest goes through libtiff's
// RGBA interface, whose premultiplied output is turned back to straight alpha.
// Rows read sample by sample are placed upright as they are converted; the
// RGBA interface's come as stored and are turned afterwards (libtiff's would
// only mirror them).

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "src/base/straight_alpha.h"
#include "src/formati/codecs.h"
#include "src/formati/upright.h"

namespace pelorin {

namespace {

// In-memory stream that libtiff reads from or writes to through the callbacks below, passed as
// their client handle. A reader sets `in` and `in_size`, a writer sets `out`; `pos` is the one
// cursor both directions move, and `error` keeps libtiff's first error message for the caller.
struct TiffStream {
    const uint8_t* in = nullptr;  // reading
    size_t in_size = 0;
    Bytes* out = nullptr;  // writing
    // May point past the end after a seek: reads there return 0, and the next write grows the
    // buffer up to it.
    uint64_t pos = 0;
    std::string error;
};

// Copies at most what is left after `pos`, so a read across the end is short: with `in_size` 100,
// `pos` 90 and `n` 32, `take` is 10. It returns 0 on a writing stream, at the end, or when `n` is
// negative.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
    TiffStream* s = static_cast<TiffStream*>(h);
    if (s->in == nullptr || n < 0 || s->pos >= s->in_size) {
        return 0;
    }
    size_t take = std::min<uint64_t>(static_cast<uint64_t>(n), s->in_size - s->pos);
    std::memcpy(buf, s->in + s->pos, take);
    s->pos += take;
    return static_cast<tmsize_t>(take);
}

// Grows `out` to cover `pos + n`; a gap left by seeking past the end is filled with zeros by
// `resize`. An allocation failure is caught and reported as -1, because no exception may pass back
// through libtiff's C code.
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
    TiffStream* s = static_cast<TiffStream*>(h);
    if (s->out == nullptr || n < 0) {
        return -1;
    }
    try {
        size_t end = static_cast<size_t>(s->pos) + static_cast<size_t>(n);
        if (end > s->out->size()) {
            s->out->resize(end);
        }
        std::memcpy(s->out->data() + s->pos, buf, static_cast<size_t>(n));
        s->pos = end;
    } catch (...) {
        return -1;
    }
    return n;
}

// A writer's size is what has been written so far, so seeking from the end lands after the last
// byte written.
uint64_t tiff_size_of(TiffStream* s) {
    return s->out ? s->out->size() : s->in_size;
}

// The target is computed in unsigned arithmetic: from `pos` 100 an offset of 2^64 − 4 gives 96. A
// seek before the start wraps to a huge value, and any target above 2^40 is refused with -1.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    TiffStream* s = static_cast<TiffStream*>(h);
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : tiff_size_of(s);
    uint64_t target = base + off;  // libtiff passes negative offsets as wrapped values
    if (target > (uint64_t{1} << 40)) {
        return static_cast<toff_t>(-1);
    }
    s->pos = target;
    return target;
}

// There is nothing to release: the stream and its buffers belong to the caller.
int tiff_close(thandle_t) {
    return 0;
}
toff_t tiff_size(thandle_t h) {
    return tiff_size_of(static_cast<TiffStream*>(h));
}
// Returning 0 reports that no mapping is available, so libtiff reads only through `tiff_read`.
int tiff_map(thandle_t, void**, toff_t*) {
    return 0;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps only the first message, since later ones tend to follow from it; `vsnprintf` truncates
// anything longer than 1023 characters. Returning 1 marks the message as handled.
int tiff_error_handler(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    TiffStream* s = static_cast<TiffStream*>(user);
    if (s->error.empty()) {
        char text[1024];
        std::vsnprintf(text, sizeof text, fmt, ap);
        try {
            s->error = text;
        } catch (...) {
            // Short of memory: nothing may leave through libtiff's C code;
            // the caller's own text stands in.
        }
    }
    return 1;
}

// Warnings are dropped: they never fail a read or write here.
int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// `limit` caps any single allocation libtiff makes for this file. Both handlers get `&stream` as
// their user data, so errors land in the stream's `error`. Returns null when libtiff cannot open
// the file; the reason may then be in `stream.error`.
TIFF* open_tiff(TiffStream& stream, const char* mode, uint64_t limit) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(limit));
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error_handler, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning_handler, &stream);
    TIFF* tif = TIFFClientOpenExt("TIFF", mode, &stream, tiff_read, tiff_write, tiff_seek,
                                  tiff_close, tiff_size, tiff_map, tiff_unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

// Closes the TIFF on every return path; a null handle is skipped.
struct TiffCloser {
    TIFF* tif;
    ~TiffCloser() {
        if (tif) {
            TIFFClose(tif);
        }
    }
};

// Scales 16-bit samples to 8 bits with rounding: 32768 gives (32768·255 + 32767) / 65535 = 128,
// and 65535 gives 255. The product fits in 32 bits because 65535·255 is under 2^24. Any other bit
// depth is assumed to be 8 and passed through.
uint8_t to8(uint32_t v, int bits) {
    return bits == 16 ? static_cast<uint8_t>((v * 255 + 32767) / 65535) : static_cast<uint8_t>(v);
}

// Undoes premultiplied alpha in place. Opaque pixels are already straight, and fully transparent
// ones get black colour channels, because their colour cannot be recovered.
void unpremultiply(RgbaImage& image) {
    uint8_t* p = image.pixels.data();
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        unsigned a = p[i + 3];
        if (a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            p[i + c] = a == 0 ? 0 : unpremultiply_channel(p[i + c], static_cast<uint8_t>(a));
        }
    }
}

// What the reader needs to convert samples. `spp` is samples per pixel and `bits` is bits per
// sample. `associated` marks premultiplied alpha. `map` points at libtiff's colour map, which is
// valid only while the TIFF is open. `map8` marks a map holding 8-bit values.
struct Layout {
    uint16_t photometric = 0;
    uint16_t spp = 1;
    uint16_t bits = 1;
    bool associated = false;
    bool has_alpha = false;
    const uint16_t* map[3] = {nullptr, nullptr, nullptr};
    bool map8 = false;
};

// Turns n decoded samples of one row into RGBA pixels.
void convert_run(const Layout& l, const uint8_t* src, uint32_t n, uint8_t* dst) {
    // Bytes per sample, 1 or 2; the reader only takes this path for 8 or 16 bits.
    const size_t bps = l.bits / 8;
    // Sample `s` of pixel `i` in the interleaved run. The 16-bit value is read through `memcpy`,
    // so the buffer need not be aligned.
    auto sample = [&](uint32_t i, int s) -> uint32_t {
        const uint8_t* q = src + (static_cast<size_t>(i) * l.spp + s) * bps;
        if (bps == 2) {
            uint16_t v;
            std::memcpy(&v, q, 2);
            return v;
        }
        return *q;
    };
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* d = dst + static_cast<size_t>(i) * 4;
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            // The index has `bits` bits, so it stays below the 1 << bits entries of the colour
            // map.
            uint32_t idx = sample(i, 0);
            for (int c = 0; c < 3; ++c) {
                uint16_t v = l.map[c][idx];
                d[c] = l.map8 ? static_cast<uint8_t>(v) : to8(v, 16);
            }
            d[3] = 255;
            continue;
        }
        if (l.photometric == PHOTOMETRIC_RGB) {
            d[0] = to8(sample(i, 0), l.bits);
            d[1] = to8(sample(i, 1), l.bits);
            d[2] = to8(sample(i, 2), l.bits);
            d[3] = l.has_alpha ? to8(sample(i, 3), l.bits) : 255;
        } else {
            uint8_t g = to8(sample(i, 0), l.bits);
            if (l.photometric == PHOTOMETRIC_MINISWHITE) {
                g = static_cast<uint8_t>(255 - g);
            }
            d[0] = d[1] = d[2] = g;
            d[3] = l.has_alpha ? to8(sample(i, 1), l.bits) : 255;
        }
    }
}

// Upper bound on the rows converted into the band before each call to `place_upright`.
constexpr uint32_t TIFF_BAND_ROWS = 16;

// Room for `n` bytes in `bytes`; false when memory runs out.
bool make_room(Bytes& bytes, size_t n) {
    try {
        bytes.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Converts `rows` rows of `count` decoded pixels, `stride` bytes apart,
// whose first is at (x, y) of the stored picture, into their place in
// `image`: straight there as stored, else through `band`, room for
// `band_rows` rows of `count` pixels, placed upright a band at a time.
void convert_rows(const Layout& l, const uint8_t* src, size_t stride, uint32_t x, uint32_t y,
                  uint32_t count, uint32_t rows, RgbaImage& image, uint8_t orientation,
                  uint8_t* band, uint32_t band_rows) {
    // With no turn, the image's layout matches the stored one, so rows are converted straight into
    // place.
    if (!turns_picture(orientation)) {
        for (uint32_t r = 0; r < rows; ++r) {
            convert_run(l, src + r * stride, count, image.at(x, y + r));
        }
        return;
    }
    const size_t band_stride = static_cast<size_t>(count) * 4;
    // Bands of up to `band_rows` rows: 40 rows with `band_rows` 16 go as 16, 16 and 8.
    for (uint32_t r = 0; r < rows; r += band_rows) {
        const uint32_t n = std::min(band_rows, rows - r);
        for (uint32_t i = 0; i < n; ++i) {
            convert_run(l, src + (r + i) * stride, count, band + i * band_stride);
        }
        place_upright(image, StoredRows{band, band_stride, x, y + r, count, n}, orientation);
    }
}

// Reads grey, RGB and palette files of 8 or 16 bits per sample, stored
// interleaved in strips or tiles, into `image` made upright for
// `orientation`. False with `error` set when it cannot.
bool read_direct(TIFF* tif, const Layout& l, RgbaImage& image, uint8_t orientation, uint64_t room,
                 std::string& error) {
    // `image` was allocated upright, so for a quarter turn its sides are the stored height and
    // width swapped back. `width` and `height` are the stored sizes that strips and tiles follow.
    const bool swapped = swaps_sides(orientation);
    const uint32_t width = swapped ? image.height : image.width;
    const uint32_t height = swapped ? image.width : image.height;
    const size_t pixel_bytes = static_cast<size_t>(l.spp) * (l.bits / 8);
    const bool turned = turns_picture(orientation);
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        tmsize_t tile_size = TIFFTileSize(tif);
        // A tile must hold `tw`·`th` interleaved pixels; for a 16×16 RGB 8-bit tile, that is 768
        // bytes at least.
        if (tw == 0 || th == 0 || tile_size <= 0 ||
            static_cast<uint64_t>(tw) * th * pixel_bytes > static_cast<uint64_t>(tile_size)) {
            error = "tasselli non validi";
            return false;
        }
        // `room` is what the memory limit leaves after the picture itself.
        if (static_cast<uint64_t>(tile_size) > room) {
            error = "l'immagine supera il limite di memoria";
            return false;
        }
        // The band takes no more of a tile than the picture shows.
        const uint32_t band_rows = upright_band_rows(std::min(TIFF_BAND_ROWS, th), height);
        Bytes tile;
        Bytes band;
        if (!make_room(tile, static_cast<size_t>(tile_size)) ||
            !make_room(band, turned ? size_t{std::min(tw, width)} * 4 * band_rows : 0)) {
            error = "memoria esaurita";
            return false;
        }
        // Edge tiles reach past the picture; `rows` and `cols` clip them, while the stride stays
        // the full tile width.
        for (uint32_t ty = 0; ty < height; ty += th) {
            for (uint32_t tx = 0; tx < width; tx += tw) {
                if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), tile.data(),
                                        tile_size) < 0) {
                    error = "tassello illeggibile";
                    return false;
                }
                uint32_t rows = std::min(th, height - ty);
                uint32_t cols = std::min(tw, width - tx);
                convert_rows(l, tile.data(), static_cast<size_t>(tw) * pixel_bytes, tx, ty, cols,
                             rows, image, orientation, band.data(), band_rows);
            }
        }
        return true;
    }
    // A missing or zero rows-per-strip is taken as the whole picture in one strip. The value is
    // then capped at the height, since the stored or default value may exceed it.
    uint32_t rows_per_strip = 0;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) || rows_per_strip == 0) {
        rows_per_strip = height;
    }
    rows_per_strip = std::min(rows_per_strip, height);
    const size_t row_bytes = static_cast<size_t>(width) * pixel_bytes;
    tmsize_t strip_size = TIFFStripSize(tif);
    // A strip must hold `rows_per_strip` full rows, or the conversion would read past the buffer.
    if (strip_size <= 0 ||
        static_cast<uint64_t>(row_bytes) * rows_per_strip > static_cast<uint64_t>(strip_size)) {
        error = "strisce non valide";
        return false;
    }
    if (static_cast<uint64_t>(strip_size) > room) {  // the strip buffer shares the limit
        error = "l'immagine supera il limite di memoria";
        return false;
    }
    const uint32_t band_rows = upright_band_rows(std::min(TIFF_BAND_ROWS, rows_per_strip), height);
    Bytes strip;
    Bytes band;
    if (!make_room(strip, static_cast<size_t>(strip_size)) ||
        !make_room(band, turned ? size_t{width} * 4 * band_rows : 0)) {
        error = "memoria esaurita";
        return false;
    }
    for (uint32_t y = 0; y < height; y += rows_per_strip) {
        uint32_t rows = std::min(rows_per_strip, height - y);
        // Asks only for the rows this strip has: with height 100 and 16 rows per strip, the last
        // strip has 4. A shorter result counts as unreadable.
        tmsize_t got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip.data(),
                                            static_cast<tmsize_t>(row_bytes * rows));
        if (got < static_cast<tmsize_t>(row_bytes * rows)) {
            error = "striscia illeggibile";
            return false;
        }
        convert_rows(l, strip.data(), row_bytes, 0, y, width, rows, image, orientation, band.data(),
                     band_rows);
    }
    return true;
}

// The picture and the file's orientation. Read sample by sample, the
// picture comes upright and `orientation` is left 1; through the RGBA
// interface it comes as stored, for the caller to turn.
Result<RgbaImage> decode_stored_tiff(ByteView bytes, uint64_t limit, uint16_t& orientation) {
    TiffStream stream;
    stream.in = bytes.data;
    stream.in_size = bytes.size;
    // "rm" opens for reading with memory mapping turned off.
    TiffCloser closer{open_tiff(stream, "rm", limit)};
    TIFF* tif = closer.tif;
    // libtiff's own message is preferred to the fallback text.
    auto fail = [&](const char* fallback) {
        return Result<RgbaImage>::failure(stream.error.empty() ? fallback : stream.error);
    };
    if (tif == nullptr) {
        return fail("file TIFF non valido");
    }
    // Missing sizes stay 0, and `check_image_size` rejects them.
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // libtiff keeps only values 1 to 8 and gives 1 for any other.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    Layout l;
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // Photometric has no default here: without the tag, the picture goes through the RGBA
    // interface.
    bool has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);

    // The sample-by-sample path needs interleaved unsigned 8- or 16-bit samples, a known
    // photometric and a compression libtiff was built with; anything else goes through the RGBA
    // interface, which also reports what it cannot handle.
    bool direct = has_photometric && planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT &&
                  (l.bits == 8 || l.bits == 16) && TIFFIsCODECConfigured(compression);
    if (direct) {
        uint16_t colour_samples = 0;
        switch (l.photometric) {
            case PHOTOMETRIC_MINISBLACK:
            case PHOTOMETRIC_MINISWHITE:
                colour_samples = 1;
                break;
            case PHOTOMETRIC_RGB:
                colour_samples = 3;
                break;
            case PHOTOMETRIC_PALETTE:
                colour_samples = 1;
                direct = extra_count == 0 && l.spp == 1 &&
                         TIFFGetField(tif, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2]);
                break;
            default:
                direct = false;
        }
        // Up to four extra samples are allowed after the colour ones; RGB with 8 samples per pixel
        // goes through the RGBA interface.
        if (direct && (l.spp < colour_samples || l.spp > colour_samples + 4)) {
            direct = false;
        }
        if (direct) {
            // The first extra sample is taken as alpha. It counts as premultiplied only when the
            // file marks it associated.
            l.has_alpha =
                l.photometric != PHOTOMETRIC_PALETTE && l.spp > colour_samples && extra_count > 0;
            l.associated = l.has_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
            if (l.photometric == PHOTOMETRIC_PALETTE) {
                // Old writers put 8-bit values in the 16-bit colour map.
                size_t entries = size_t{1} << l.bits;
                l.map8 = true;
                for (size_t i = 0; i < entries && l.map8; ++i) {
                    for (int c = 0; c < 3; ++c) {
                        if (l.map[c][i] > 255) {
                            l.map8 = false;
                        }
                    }
                }
            }
        }
    }

    // Only a picture read whole is turned afterwards, beside a scratch.
    if (!direct) {
        limit = upright_limit(limit, static_cast<uint8_t>(orientation));
    }
    std::string size_error = check_image_size(width, height, limit);
    if (!size_error.empty()) {
        return Result<RgbaImage>::failure(size_error);
    }
    RgbaImage image;
    if (direct) {
        const uint8_t turn = static_cast<uint8_t>(orientation);
        // The image gets its upright sides at once, so rows can be placed turned as they are read.
        if (!allocate_upright(image, width, height, turn)) {
            return Result<RgbaImage>::failure("memoria esaurita");
        }
        std::string error;
        // The strip or tile buffer must fit in what the limit leaves after the picture's pixels.
        if (!read_direct(tif, l, image, turn, limit - image.pixels.size(), error)) {
            return fail(error.c_str());
        }
        if (l.associated) {
            unpremultiply(image);
        }
        // Reset to 1 because the picture is already upright, so the caller has nothing left to
        // turn.
        orientation = ORIENTATION_TOPLEFT;
        return image;
    }
    if (!allocate_image(image, width, height)) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    char why[1024] = {0};
    // `why` receives libtiff's reason when it cannot read this kind of file.
    if (!TIFFRGBAImageOK(tif, why)) {
        return Result<RgbaImage>::failure(why[0] ? why : "tipo di TIFF non gestito");
    }
    // libtiff writes packed 32-bit pixels into the image's own buffer. The loop below rewrites
    // each pixel as R, G, B, A bytes, reading each value before its bytes are overwritten.
    uint32_t* raster = reinterpret_cast<uint32_t*>(image.pixels.data());
    // Asked for the file's own orientation, libtiff leaves the rows as stored.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster, orientation, 1)) {
        return fail("TIFF illeggibile");
    }
    for (size_t i = 0; i < image.pixel_count(); ++i) {
        uint32_t v = raster[i];
        uint8_t* d = image.pixels.data() + i * 4;
        d[0] = static_cast<uint8_t>(TIFFGetR(v));
        d[1] = static_cast<uint8_t>(TIFFGetG(v));
        d[2] = static_cast<uint8_t>(TIFFGetB(v));
        d[3] = static_cast<uint8_t>(TIFFGetA(v));
    }
    unpremultiply(image);
    return image;
}

}  // namespace

// libtiff's buffers are gone before a picture read whole is turned.
Result<RgbaImage> decode_tiff(ByteView bytes, uint64_t limit) {
    // Starts as top-left, so a file without the tag needs no turn.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    Result<RgbaImage> stored = decode_stored_tiff(bytes, limit, orientation);
    if (!stored) {
        return stored;
    }
    return turn_upright(std::move(stored.value()), static_cast<uint8_t>(orientation));
}

// Always writes 8-bit RGBA with unassociated (straight) alpha, LZW-compressed with horizontal
// prediction, scanline by scanline.
Result<Bytes> encode_tiff(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    Bytes out;
    TiffStream stream;
    stream.out = &out;
    {
        // 2^40 matches the seek cap, so the allocation limit never restricts writing.
        TiffCloser closer{open_tiff(stream, "w", uint64_t{1} << 40)};
        TIFF* tif = closer.tif;
        if (tif == nullptr) {
            return Result<Bytes>::failure(stream.error.empty() ? "TIFF non creato" : stream.error);
        }
        uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // With 0, libtiff picks its default number of rows per strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        // The encoder may change the row it is handed, so it gets a copy.
        Bytes row(static_cast<size_t>(image.width) * 4);
        for (uint32_t y = 0; y < image.height; ++y) {
            std::memcpy(row.data(), image.at(0, y), row.size());
            // A negative result means the scanline could not be written.
            if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
                return Result<Bytes>::failure(stream.error.empty() ? "scrittura TIFF non riuscita"
                                                                   : stream.error);
            }
        }
        if (!TIFFWriteDirectory(tif)) {
            return Result<Bytes>::failure(stream.error.empty() ? "scrittura TIFF non riuscita"
                                                               : stream.error);
        }
    }
    // The TIFF is closed at the end of the block and may still write while closing, so errors are
    // checked again only after the close.
    if (!stream.error.empty()) {
        return Result<Bytes>::failure(stream.error);
    }
    return out;
}

}  // namespace pelorin
