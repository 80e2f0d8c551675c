// PNG through libpng's classic interface for reading; the writer builds the
// file itself so rows can be filtered and compressed on several threads.

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "src/formati/codecs.h"
#include "src/formati/exif_orientation.h"
#include "src/formati/upright.h"

namespace pelorin {

namespace {

constexpr png_uint_32 PNG_BAND_ROWS = 16;

// Everything the libpng callbacks touch: plain data only, because libpng
// leaves by longjmp.
struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[160];
};

void png_read_callback(png_structp png, png_bytep out, size_t n) {
    PngReader* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) {
        png_error(png, "file troncato");
    }
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void png_error_callback(png_structp png, png_const_charp message) {
    PngReader* r = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message ? message : "errore PNG");
    png_longjmp(png, 1);
}

void png_warning_callback(png_structp, png_const_charp) {}

// Steps of the decode between which libpng may jump; C-style so that no
// destructor is skipped. `image` belongs to the caller.
// get_row(row_owner, n) gives n bytes of scratch rows that the caller owns.
// `orientation` is that of an eXIf chunk before the image data; libpng drops
// one whose byte order mark is wrong, and reads none after the data. Rows
// read one after another are placed upright as they come, which leaves
// `orientation` 1; an interlaced picture is read whole first and left as
// stored, for the caller to turn.
int png_decode_into(PngReader* reader, uint64_t limit, RgbaImage* image,
                    uint8_t* (*get_row)(void*, size_t), void* row_owner, int* size_error,
                    uint8_t* orientation) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, png_error_callback,
                                             png_warning_callback);
    if (png == nullptr) {
        std::snprintf(reader->message, sizeof reader->message, "memoria esaurita");
        return 1;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(reader->message, sizeof reader->message, "memoria esaurita");
        return 1;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 1;
    }
    png_set_read_fn(png, reader, png_read_callback);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);

    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int color_type = png_get_color_type(png, info);
    int bit_depth = png_get_bit_depth(png, info);
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0) {
        *orientation = exif_orientation(ByteView{exif, exif_size});
    }
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (!size_fits(width, height, interlaced ? upright_limit(limit, *orientation) : limit,
                   reader->message, sizeof reader->message)) {
        *size_error = 1;
        png_destroy_read_struct(&png, &info, nullptr);
        return 1;
    }

    png_set_expand(png);  // palette, low-bit grey and tRNS
    if (bit_depth == 16) {
        png_set_scale_16(png);
    }
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    bool has_alpha =
        (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!has_alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        png_error(png, "conversione dei colori non riuscita");
    }
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    if (passes == 1 && turns_picture(*orientation)) {
        // Bands of rows are placed upright, each while it is still in cache.
        const png_uint_32 band_rows = upright_band_rows(PNG_BAND_ROWS, height);
        uint8_t* band = get_row(row_owner, row_bytes * band_rows);
        if (band == nullptr || !allocate_upright(*image, width, height, *orientation)) {
            png_error(png, "memoria esaurita");
        }
        for (png_uint_32 y = 0; y < height; y += band_rows) {
            const png_uint_32 n = std::min(band_rows, height - y);
            for (png_uint_32 i = 0; i < n; ++i) {
                png_read_row(png, band + i * row_bytes, nullptr);
            }
            place_upright(*image, StoredRows{band, row_bytes, 0, y, width, n}, *orientation);
        }
        *orientation = 1;
    } else if (passes == 1) {
        // Rows are decoded into one cached row and appended, sparing a pass
        // of zero filling over the whole image.
        uint8_t* row = get_row(row_owner, row_bytes);
        if (row == nullptr || !reserve_image(*image, width, height)) {
            png_error(png, "memoria esaurita");
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row, nullptr);
            append_rows(*image, row, row_bytes);
        }
    } else {
        if (!allocate_image(*image, width, height)) {
            png_error(png, "memoria esaurita");
        }
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, image->at(0, y), nullptr);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// --- writing ---

uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return static_cast<uint8_t>(a);
    }
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters one row with each of the five filters and keeps the one with the
// smallest sum of absolute signed bytes (ties go to the lower filter type).
void filter_row(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out, uint8_t* scratch) {
    constexpr size_t bpp = 4;
    uint8_t* cand[5] = {scratch, scratch + n, scratch + 2 * n, scratch + 3 * n, scratch + 4 * n};
    uint64_t sums[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        int x = row[i];
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = prev ? prev[i] : 0;
        int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
        uint8_t v0 = static_cast<uint8_t>(x);
        uint8_t v1 = static_cast<uint8_t>(x - a);
        uint8_t v2 = static_cast<uint8_t>(x - b);
        uint8_t v3 = static_cast<uint8_t>(x - ((a + b) >> 1));
        uint8_t v4 = static_cast<uint8_t>(x - paeth(a, b, c));
        cand[0][i] = v0;
        cand[1][i] = v1;
        cand[2][i] = v2;
        cand[3][i] = v3;
        cand[4][i] = v4;
        sums[0] += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v0)));
        sums[1] += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v1)));
        sums[2] += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v2)));
        sums[3] += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v3)));
        sums[4] += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v4)));
    }
    int best = 0;
    for (int f = 1; f < 5; ++f) {
        if (sums[f] < sums[best]) {
            best = f;
        }
    }
    out[0] = static_cast<uint8_t>(best);
    std::memcpy(out + 1, cand[best], n);
}

// Runs task(i) for i in [0, count) on up to `threads` threads. Returns false
// when any task threw.
template <class Task>
bool run_parallel(size_t count, Task task) {
    unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    size_t threads = std::min<size_t>(hw, count);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto body = [&] {
        try {
            for (size_t i = next++; i < count && !failed; i = next++) {
                if (!task(i)) {
                    failed = true;
                }
            }
        } catch (...) {
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    try {
        for (size_t t = 1; t < threads; ++t) {
            pool.emplace_back(body);
        }
    } catch (...) {
        // Fewer threads: the calling thread still works through the list,
        // and the file is the same on any number of them.
    }
    body();
    for (std::thread& t : pool) {
        t.join();
    }
    return !failed;
}

constexpr size_t CHUNK_TARGET = 1u << 20;  // filtered bytes per deflate chunk
constexpr int DEFLATE_LEVEL = 9;

struct Chunk {
    size_t begin = 0;
    size_t end = 0;
    Bytes out;
    uLong adler = 1;
};

// Walks a complete raw deflate stream block by block (zlib's Z_BLOCK
// stops after each end-of-block code) to find the final block's header bit
// and the stream's last bit, then turns it into a non-final fragment.
bool make_joinable(Bytes& stream, size_t expected) {
    if (stream.empty()) {
        return false;
    }
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) {
        return false;
    }
    size_t final_byte = 0;
    uint8_t final_mask = (stream[0] & 1) ? 1 : 0;  // the first header starts the stream
    Bytes sink(1u << 18);
    zs.next_in = stream.data();
    zs.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    int unused = -1;  // padding bits after the final block, once seen
    size_t used = 0;
    while (rc == Z_OK) {
        zs.next_out = sink.data();
        zs.avail_out = static_cast<uInt>(sink.size());
        rc = inflate(&zs, Z_BLOCK);
        if (rc != Z_OK || !(zs.data_type & 128)) {
            continue;
        }
        int bits = zs.data_type & 7;
        size_t taken = static_cast<size_t>(zs.next_in - stream.data());
        if (zs.data_type & 64) {
            // Just after the final block's end code, before the stream's
            // end discards the padding bits.
            unused = bits;
            used = taken;
            continue;
        }
        // Between blocks: the next bit is the next block's final flag.
        size_t at = bits != 0 ? taken - 1 : taken;
        uint8_t mask = static_cast<uint8_t>(bits != 0 ? 0x100 >> bits : 1);
        if (at < stream.size() && (stream[at] & mask)) {
            final_byte = at;
            final_mask = mask;
        }
    }
    bool ok = rc == Z_STREAM_END && zs.total_out == expected && final_mask != 0 && unused >= 0 &&
              used > 0;
    inflateEnd(&zs);
    if (!ok) {
        return false;
    }
    stream.resize(used);
    stream[final_byte] &= static_cast<uint8_t>(~final_mask);
    stream.back() &= static_cast<uint8_t>(0xFF >> unused);
    if (unused < 3) {
        stream.push_back(0);  // the stored block's header does not fit in the last byte
    }
    const uint8_t empty_stored[4] = {0, 0, 0xFF, 0xFF};
    stream.insert(stream.end(), empty_stored, empty_stored + 4);
    return true;
}

// Deflates one chunk on its own with libdeflate. Every chunk but the last
// is then made a non-final part of one stream: the final-block bit is
// cleared and an empty stored block restores byte alignment, as a sync
// flush would have ended it.
bool deflate_chunk(const uint8_t* data, Chunk& chunk, bool last) {
    const size_t len = chunk.end - chunk.begin;
    // Freed also when the room for the output cannot be had.
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(DEFLATE_LEVEL), libdeflate_free_compressor);
    if (c == nullptr) {
        return false;
    }
    chunk.out.resize(libdeflate_deflate_compress_bound(c.get(), len));
    size_t n = libdeflate_deflate_compress(c.get(), data + chunk.begin, len, chunk.out.data(),
                                           chunk.out.size());
    c.reset();
    if (n == 0) {
        return false;
    }
    chunk.out.resize(n);
    chunk.adler = libdeflate_adler32(1, data + chunk.begin, len);
    return last || make_joinable(chunk.out, len);
}

void put_u32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put_chunk(Bytes& out, const char* type, const uint8_t* data, size_t len) {
    put_u32(out, static_cast<uint32_t>(len));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + len);
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(4 + len));
    put_u32(out, static_cast<uint32_t>(crc));
}

}  // namespace

Result<RgbaImage> decode_png(ByteView bytes, uint64_t limit) {
    PngReader reader{bytes.data, bytes.size, 0, {0}};
    RgbaImage image;
    Bytes row;
    auto get_row = [](void* owner, size_t n) -> uint8_t* {
        Bytes* r = static_cast<Bytes*>(owner);
        try {
            r->resize(n);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return r->data();
    };
    int size_error = 0;
    uint8_t orientation = 1;
    if (png_decode_into(&reader, limit, &image, get_row, &row, &size_error, &orientation) != 0) {
        return Result<RgbaImage>::failure(reader.message);
    }
    if (!image.valid()) {
        return Result<RgbaImage>::failure("immagine incompleta");
    }
    return turn_upright(std::move(image), orientation);
}

Result<Bytes> encode_png(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    if (image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX) {
        return Result<Bytes>::failure("immagine troppo grande per il formato PNG");
    }
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    const size_t line = row_bytes + 1;
    const size_t height = image.height;
    Bytes filtered;
    std::vector<Chunk> chunks;
    try {
        reserve_large(filtered, line * height);
        filtered.resize(line * height);
        // Chunks are whole rows of about CHUNK_TARGET bytes: fixed by the image
        // alone, so the file is the same on any number of threads.
        size_t rows_per_chunk = std::max<size_t>(1, CHUNK_TARGET / line);
        for (size_t y = 0; y < height; y += rows_per_chunk) {
            Chunk c;
            c.begin = y * line;
            c.end = std::min(height, y + rows_per_chunk) * line;
            chunks.push_back(std::move(c));
        }
    } catch (const std::bad_alloc&) {
        return Result<Bytes>::failure("memoria esaurita");
    }
    const size_t rows_per_chunk = chunks.size() > 1 ? (chunks[0].end / line) : height;
    bool ok = run_parallel(chunks.size(), [&](size_t i) {
        Bytes scratch(5 * row_bytes);
        size_t y0 = i * rows_per_chunk;
        size_t y1 = std::min(height, y0 + rows_per_chunk);
        for (size_t y = y0; y < y1; ++y) {
            const uint8_t* row = image.pixels.data() + y * row_bytes;
            const uint8_t* prev = y > 0 ? row - row_bytes : nullptr;
            filter_row(row, prev, row_bytes, filtered.data() + y * line, scratch.data());
        }
        return true;
    });
    ok = ok && run_parallel(chunks.size(), [&](size_t i) {
             return deflate_chunk(filtered.data(), chunks[i], i + 1 == chunks.size());
         });
    if (!ok) {
        return Result<Bytes>::failure("compressione non riuscita");
    }

    Bytes out;
    try {
        size_t total = 8 + 25 + 12 + 6;
        for (const Chunk& c : chunks) {
            total += c.out.size() + 12;
        }
        reserve_large(out, total);
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.insert(out.end(), signature, signature + 8);
        uint8_t ihdr[13];
        for (int k = 0; k < 4; ++k) {
            ihdr[k] = static_cast<uint8_t>(image.width >> (24 - 8 * k));
            ihdr[4 + k] = static_cast<uint8_t>(image.height >> (24 - 8 * k));
        }
        ihdr[8] = 8;   // bit depth
        ihdr[9] = 6;   // RGBA
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering
        ihdr[12] = 0;  // not interlaced
        put_chunk(out, "IHDR", ihdr, sizeof ihdr);
        // One IDAT per deflated chunk; the zlib header opens the first and
        // the Adler-32 of all the data closes the last.
        uLong adler = 1;
        for (size_t i = 0; i < chunks.size(); ++i) {
            const Chunk& c = chunks[i];
            adler = adler32_combine(adler, c.adler, static_cast<z_off_t>(c.end - c.begin));
            Bytes head, tail;
            if (i == 0) {
                head = {0x78, 0xDA};
            }
            if (i + 1 == chunks.size()) {
                put_u32(tail, static_cast<uint32_t>(adler));
            }
            put_u32(out, static_cast<uint32_t>(head.size() + c.out.size() + tail.size()));
            size_t start = out.size();
            out.insert(out.end(), {'I', 'D', 'A', 'T'});
            out.insert(out.end(), head.begin(), head.end());
            out.insert(out.end(), c.out.begin(), c.out.end());
            out.insert(out.end(), tail.begin(), tail.end());
            put_u32(out, static_cast<uint32_t>(
                             crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
        }
        put_chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return Result<Bytes>::failure("memoria esaurita");
    }
    return out;
}

}  // namespace pelorin
