// JPEG through libjpeg(-turbo). libjpeg leaves on errors by longjmp, so the
// codec steps are C-style functions over plain data.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "src/formati/codecs.h"

namespace pelorin {

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Damaged data is tolerated as libjpeg tolerates it, but a file that ends
// before the image does is refused instead of being padded with grey.
void jpeg_emit_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(e->message, sizeof e->message, "file troncato");
        longjmp(e->jump, 1);
    }
}

void jpeg_silent_output(j_common_ptr) {}

uint8_t mul255(unsigned a, unsigned b) {
    return static_cast<uint8_t>((a * b + 127) / 255);
}

constexpr int BAND_ROWS = 16;

void cmyk_to_rgba(uint8_t* p, size_t n, bool inverted) {
    for (size_t i = 0; i < n; i += 4) {
        unsigned c = p[i], m = p[i + 1], yy = p[i + 2], k = p[i + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            yy = 255 - yy;
            k = 255 - k;
        }
        p[i] = mul255(c, k);
        p[i + 1] = mul255(m, k);
        p[i + 2] = mul255(yy, k);
        p[i + 3] = 255;
    }
}

// get_band(band_owner, n) gives n bytes of scratch rows that the caller owns.
int jpeg_decode_into(const uint8_t* data, size_t size, uint64_t limit, RgbaImage* image,
                     uint8_t* (*get_band)(void*, size_t), void* band_owner, char* message,
                     size_t room) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    err.message[0] = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_emit_message;
    err.mgr.output_message = jpeg_silent_output;
    if (setjmp(err.jump)) {
        std::snprintf(message, room, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!size_fits(cinfo.image_width, cinfo.image_height, limit, message, room)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // libjpeg's own buffers (whole-image coefficients of progressive files)
    // share the decoding limit with the output image.
    uint64_t image_bytes = RgbaImage::byte_length(cinfo.image_width, cinfo.image_height);
    cinfo.mem->max_memory_to_use = static_cast<long>(limit - image_bytes);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        std::snprintf(err.message, sizeof err.message, "spazio colore non gestito");
        longjmp(err.jump, 1);
    }
    uint8_t* band = get_band(band_owner, static_cast<size_t>(cinfo.output_width) * 4 * BAND_ROWS);
    if (band == nullptr) {
        std::snprintf(err.message, sizeof err.message, "memoria esaurita");
        longjmp(err.jump, 1);
    }
    if (!reserve_image(*image, cinfo.output_width, cinfo.output_height)) {
        std::snprintf(err.message, sizeof err.message, "memoria esaurita");
        longjmp(err.jump, 1);
    }
    // Rows go through a small buffer that stays in cache and are then
    // appended; Adobe's writers store CMYK (and YCCK's K) inverted.
    const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * 4;
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[BAND_ROWS];
        for (int i = 0; i < BAND_ROWS; ++i) {
            rows[i] = band + i * row_bytes;
        }
        JDIMENSION n = jpeg_read_scanlines(&cinfo, rows, BAND_ROWS);
        if (cmyk) {
            cmyk_to_rgba(band, n * row_bytes, inverted);
        }
        append_rows(*image, band, n * row_bytes);
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

int jpeg_encode(const RgbaImage* image, int quality, unsigned char** out, unsigned long* out_size,
                char* message, size_t room) {
    jpeg_compress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    err.message[0] = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.output_message = jpeg_silent_output;
    if (setjmp(err.jump)) {
        std::snprintf(message, room, "%s", err.message);
        jpeg_destroy_compress(&cinfo);
        return 1;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = image->width;
    cinfo.image_height = image->height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.density_unit = 0;  // no resolution: aspect ratio 1:1 only
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        JDIMENSION y = cinfo.next_scanline;
        JDIMENSION n = 0;
        while (n < 16 && y + n < cinfo.image_height) {
            rows[n] = const_cast<JSAMPROW>(image->at(0, y + n));
            ++n;
        }
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

uint8_t* grow_band(void* owner, size_t n) {
    Bytes* band = static_cast<Bytes*>(owner);
    try {
        band->resize(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return band->data();
}

}  // namespace

Result<RgbaImage> decode_jpeg(ByteView bytes, uint64_t limit) {
    RgbaImage image;
    Bytes band;
    char message[JMSG_LENGTH_MAX] = {0};
    if (jpeg_decode_into(bytes.data, bytes.size, limit, &image, grow_band, &band, message,
                         sizeof message) != 0) {
        return Result<RgbaImage>::failure(message);
    }
    if (!image.valid()) {
        return Result<RgbaImage>::failure("immagine incompleta");
    }
    return image;
}

Result<Bytes> encode_jpeg(const RgbaImage& image, int quality) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    int rc = jpeg_encode(&image, quality, &out, &out_size, message, sizeof message);
    Result<Bytes> result = rc == 0 && out != nullptr ? Result<Bytes>(Bytes(out, out + out_size))
                                                     : Result<Bytes>::failure(message);
    std::free(out);
    return result;
}

}  // namespace pelorin
