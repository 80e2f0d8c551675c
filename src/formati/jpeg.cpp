// JPEG through libjpeg(-turbo). libjpeg leaves on errors by longjmp, so the
// codec steps are C-style functions over plain data.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "src/formati/codecs.h"
#include "src/formati/exif_orientation.h"
#include "src/formati/upright.h"
#include "src/ops/colors.h"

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
// Rows placed upright at once: each upright row takes its share of them in
// one go, so a taller band costs fewer trips to every row, while one of a
// 6000-pixel photo's width still stays in cache.
constexpr JDIMENSION TURN_BAND_ROWS = 32;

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

// Decodes the rows up to `end` into `band`, room for `band_rows` rows (at
// most TURN_BAND_ROWS), and places them upright in `image` a band at a time;
// Adobe's writers store CMYK (and YCCK's K) inverted. Errors jump to the
// caller's setjmp.
void decode_turned(jpeg_decompress_struct& cinfo, JDIMENSION end, uint8_t* band,
                   JDIMENSION band_rows, bool cmyk, RgbaImage* image, uint8_t orientation) {
    const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * 4;
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    while (cinfo.output_scanline < end) {
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION count = std::min(band_rows, end - y);
        JSAMPROW rows[TURN_BAND_ROWS];
        for (JDIMENSION i = 0; i < count; ++i) {
            rows[i] = band + i * row_bytes;
        }
        JDIMENSION got = 0;
        while (got < count) {
            got += jpeg_read_scanlines(&cinfo, rows + got, count - got);
        }
        if (cmyk) {
            cmyk_to_rgba(band, got * row_bytes, inverted);
        }
        place_upright(*image, StoredRows{band, row_bytes, 0, y, cinfo.output_width, got},
                      orientation);
    }
}

// Error hooks of a decompressor. The setjmp stays in each caller: libjpeg
// jumps back to it, so it must be in a frame that is still running.
void prepare_decompress(jpeg_decompress_struct& cinfo, JpegError& err) {
    std::memset(&cinfo, 0, sizeof cinfo);
    err.message[0] = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_emit_message;
    err.mgr.output_message = jpeg_silent_output;
}

// Reads an APP1 segment in place of libjpeg, which would skip it: the
// orientation of the first one holding Exif goes to `client_data`. Nothing
// is kept, so a file of many segments costs no memory; the bytes are all in
// the source's buffer, and one that ends early leaves as libjpeg's own
// skipping leaves (the source's refill warns).
boolean read_app1(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    while (src->bytes_in_buffer < 2) {
        if (!(*src->fill_input_buffer)(cinfo)) {
            return FALSE;
        }
    }
    const size_t length = (size_t{src->next_input_byte[0]} << 8) | src->next_input_byte[1];
    src->next_input_byte += 2;
    src->bytes_in_buffer -= 2;
    const size_t body = length > 2 ? length - 2 : 0;
    uint8_t* orientation = static_cast<uint8_t*>(cinfo->client_data);
    if (*orientation == 0 && body >= 6 && body <= src->bytes_in_buffer &&
        std::memcmp(src->next_input_byte, "Exif\0\0", 6) == 0) {
        *orientation = exif_orientation(ByteView{src->next_input_byte, body});
    }
    if (body > 0) {
        (*src->skip_input_data)(cinfo, static_cast<long>(body));
    }
    return TRUE;
}

// Reads the header of the JPEG in memory; errors jump to the caller's setjmp.
// With `orientation` (0 on the way in), the first Exif segment's goes there.
void open_decompress(jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size,
                     uint8_t* orientation = nullptr) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (orientation != nullptr) {
        cinfo.client_data = orientation;
        jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, read_app1);
    }
    jpeg_read_header(&cinfo, TRUE);
}

// get_band(band_owner, n) gives n bytes of scratch rows that the caller owns.
// `denom` (1, 2, 4 or 8) decodes at that fraction of the size, which costs
// far less than decoding whole and shrinking. The image is made upright for
// `orientation`, each band placed as it is decoded.
int jpeg_decode_into(const uint8_t* data, size_t size, uint64_t limit, RgbaImage* image,
                     uint8_t* (*get_band)(void*, size_t), void* band_owner, char* message,
                     size_t room, unsigned denom, uint8_t orientation) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    prepare_decompress(cinfo, err);
    if (setjmp(err.jump)) {
        std::snprintf(message, room, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    open_decompress(cinfo, data, size);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_calc_output_dimensions(&cinfo);
    if (!size_fits(cinfo.output_width, cinfo.output_height, limit, message, room)) {
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // libjpeg's own buffers (whole-image coefficients of progressive files)
    // share the decoding limit with the output image.
    uint64_t image_bytes = RgbaImage::byte_length(cinfo.output_width, cinfo.output_height);
    cinfo.mem->max_memory_to_use = static_cast<long>(limit - image_bytes);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        std::snprintf(err.message, sizeof err.message, "spazio colore non gestito");
        longjmp(err.jump, 1);
    }
    const bool turned = turns_picture(orientation);
    const size_t row_bytes = static_cast<size_t>(cinfo.output_width) * 4;
    const JDIMENSION band_rows = turned ? upright_band_rows(TURN_BAND_ROWS, cinfo.output_height)
                                        : static_cast<JDIMENSION>(BAND_ROWS);
    uint8_t* band = get_band(band_owner, row_bytes * band_rows);
    if (band == nullptr) {
        std::snprintf(err.message, sizeof err.message, "memoria esaurita");
        longjmp(err.jump, 1);
    }
    if (turned ? !allocate_upright(*image, cinfo.output_width, cinfo.output_height, orientation)
               : !reserve_image(*image, cinfo.output_width, cinfo.output_height)) {
        std::snprintf(err.message, sizeof err.message, "memoria esaurita");
        longjmp(err.jump, 1);
    }
    if (turned) {
        decode_turned(cinfo, cinfo.output_height, band, band_rows, cmyk, image, orientation);
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    // Rows go through a small buffer that stays in cache and are then
    // appended; Adobe's writers store CMYK (and YCCK's K) inverted.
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

// libjpeg's destination writing into a vector that the caller owns from
// start to end: libjpeg's own memory destination keeps a buffer of its own
// that it replaces as it grows, and frees the first one behind the caller's
// back when growing fails later.
struct VectorDestination {
    jpeg_destination_mgr mgr;
    Bytes* out;
};

constexpr size_t FIRST_OUTPUT_BYTES = size_t{1} << 16;

void vector_init_destination(j_compress_ptr cinfo) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->mgr.next_output_byte = d->out->data();
    d->mgr.free_in_buffer = d->out->size();
}

// Called when the whole vector is full: it doubles. Running out of memory
// leaves through the error exit, after the exception is over.
boolean vector_empty_output_buffer(j_compress_ptr cinfo) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const size_t used = d->out->size();
    bool grown = true;
    try {
        d->out->resize(used * 2);
    } catch (...) {
        grown = false;
    }
    if (!grown) {
        JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
        std::snprintf(e->message, sizeof e->message, "memoria esaurita");
        longjmp(e->jump, 1);
    }
    d->mgr.next_output_byte = d->out->data() + used;
    d->mgr.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void vector_term_destination(j_compress_ptr cinfo) {
    VectorDestination* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
    d->out->resize(d->out->size() - d->mgr.free_in_buffer);
}

// Rows with a pixel that is not opaque are composited over `background` in
// `band` (room for 16 rows); opaque rows go to the encoder as they are, since
// compositing would not change them. `out` holds FIRST_OUTPUT_BYTES on entry
// and the file on success.
int jpeg_encode(const RgbaImage* image, int quality, const uint8_t* background, uint8_t* band,
                Bytes* out, char* message, size_t room) {
    jpeg_compress_struct cinfo;
    JpegError err;
    VectorDestination dest;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&dest, 0, sizeof dest);
    dest.mgr.init_destination = vector_init_destination;
    dest.mgr.empty_output_buffer = vector_empty_output_buffer;
    dest.mgr.term_destination = vector_term_destination;
    dest.out = out;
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
    cinfo.dest = &dest.mgr;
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
    const Rgb back{background[0], background[1], background[2]};
    const size_t row_bytes = size_t{image->width} * 4;
    JSAMPROW rows[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        JDIMENSION y = cinfo.next_scanline;
        JDIMENSION n = 0;
        while (n < 16 && y + n < cinfo.image_height) {
            const uint8_t* row = image->at(0, y + n);
            if (pixels_are_opaque(row, image->width)) {
                rows[n] = const_cast<JSAMPROW>(row);
            } else {
                rows[n] = band + n * row_bytes;
                flatten_pixels_onto_color(row, rows[n], image->width, back);
            }
            ++n;
        }
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

struct JpegShape {
    JDIMENSION width;
    JDIMENSION height;
    int progressive;
    int row_group;        // rows per iMCU row
    uint8_t orientation;  // of the first Exif segment; 1 without one
};

// Reads the header only.
int jpeg_probe(const uint8_t* data, size_t size, JpegShape* shape, char* message, size_t room) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    prepare_decompress(cinfo, err);
    if (setjmp(err.jump)) {
        std::snprintf(message, room, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    shape->orientation = 0;  // none seen yet
    open_decompress(cinfo, data, size, &shape->orientation);
    shape->width = cinfo.image_width;
    shape->height = cinfo.image_height;
    shape->progressive = cinfo.progressive_mode;
    shape->row_group = cinfo.max_v_samp_factor * DCTSIZE;
    if (shape->orientation == 0) {
        shape->orientation = 1;
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// Decodes rows [first, end) straight into an image already made at its
// full size, upright for `orientation`; the rows above `first` are skipped
// (entropy-decoded only). Turned rows go through a band from
// get_band(band_owner, n).
int jpeg_decode_rows(const uint8_t* data, size_t size, uint64_t limit, RgbaImage* image,
                     JDIMENSION first, JDIMENSION end, uint8_t orientation,
                     uint8_t* (*get_band)(void*, size_t), void* band_owner, char* message,
                     size_t room) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    prepare_decompress(cinfo, err);
    if (setjmp(err.jump)) {
        std::snprintf(message, room, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    open_decompress(cinfo, data, size);
    const bool swapped = swaps_sides(orientation);
    const JDIMENSION width = swapped ? image->height : image->width;
    const JDIMENSION height = swapped ? image->width : image->height;
    if (cinfo.image_width != width || cinfo.image_height != height) {
        std::snprintf(err.message, sizeof err.message, "dimensioni incoerenti");
        longjmp(err.jump, 1);
    }
    uint64_t image_bytes = RgbaImage::byte_length(cinfo.image_width, cinfo.image_height);
    cinfo.mem->max_memory_to_use = static_cast<long>((limit - image_bytes) / 2);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4 || cinfo.output_width != width ||
        cinfo.output_height != height) {
        std::snprintf(err.message, sizeof err.message, "spazio colore non gestito");
        longjmp(err.jump, 1);
    }
    if (first > 0 && jpeg_skip_scanlines(&cinfo, first) != first) {
        std::snprintf(err.message, sizeof err.message, "file troncato");
        longjmp(err.jump, 1);
    }
    if (turns_picture(orientation)) {
        const JDIMENSION band_rows = upright_band_rows(TURN_BAND_ROWS, height);
        uint8_t* band = get_band(band_owner, static_cast<size_t>(width) * 4 * band_rows);
        if (band == nullptr) {
            std::snprintf(err.message, sizeof err.message, "memoria esaurita");
            longjmp(err.jump, 1);
        }
        decode_turned(cinfo, end, band, band_rows, cmyk, image, orientation);
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    while (cinfo.output_scanline < end) {
        JDIMENSION y = cinfo.output_scanline;
        JSAMPROW rows[BAND_ROWS];
        JDIMENSION n = 0;
        while (n < BAND_ROWS && y + n < end) {
            rows[n] = image->at(0, y + n);
            ++n;
        }
        JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, n);
        if (cmyk) {
            cmyk_to_rgba(image->at(0, y), static_cast<size_t>(got) * image->width * 4, inverted);
        }
    }
    jpeg_destroy_decompress(&cinfo);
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

// Large baseline images are decoded in two parts on two threads: the lower
// part's decoder skips the upper rows, which costs far less than decoding
// them. Progressive files read every scan before the first row, so they stay
// whole. Each part places its rows upright as it decodes them.
Result<RgbaImage> decode_jpeg_halves(ByteView bytes, uint64_t limit, const JpegShape& shape) {
    RgbaImage image;
    if (!allocate_upright(image, shape.width, shape.height, shape.orientation)) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    JDIMENSION group = static_cast<JDIMENSION>(shape.row_group > 0 ? shape.row_group : 16);
    // The lower decoder also walks the upper rows, so the upper one takes more.
    JDIMENSION mid = static_cast<JDIMENSION>(uint64_t{shape.height} * 3 / 5 / group * group);
    char upper_message[JMSG_LENGTH_MAX] = {0};
    char lower_message[JMSG_LENGTH_MAX] = {0};
    int lower_rc = 1;
    Bytes upper_band;
    Bytes lower_band;
    auto decode_lower = [&] {
        return jpeg_decode_rows(bytes.data, bytes.size, limit, &image, mid, shape.height,
                                shape.orientation, grow_band, &lower_band, lower_message,
                                sizeof lower_message);
    };
    std::thread lower;
    try {
        lower = std::thread([&] {
            try {
                lower_rc = decode_lower();
            } catch (...) {
                lower_rc = 1;
            }
        });
    } catch (...) {
        // no second thread: this one decodes the lower half afterwards
    }
    int upper_rc =
        jpeg_decode_rows(bytes.data, bytes.size, limit, &image, 0, mid, shape.orientation,
                         grow_band, &upper_band, upper_message, sizeof upper_message);
    if (lower.joinable()) {
        lower.join();
    } else {
        lower_rc = decode_lower();
    }
    if (upper_rc != 0) {
        return Result<RgbaImage>::failure(upper_message);
    }
    if (lower_rc != 0) {
        return Result<RgbaImage>::failure(lower_message);
    }
    return image;
}

constexpr uint64_t SPLIT_FROM_PIXELS = uint64_t{1} << 18;

}  // namespace

Result<RgbaImage> decode_jpeg(ByteView bytes, uint64_t limit) {
    JpegShape shape{};
    char probe_message[JMSG_LENGTH_MAX] = {0};
    if (jpeg_probe(bytes.data, bytes.size, &shape, probe_message, sizeof probe_message) != 0) {
        return Result<RgbaImage>::failure(probe_message);
    }
    if (!shape.progressive && uint64_t{shape.width} * shape.height >= SPLIT_FROM_PIXELS &&
        shape.height >= 256 && std::thread::hardware_concurrency() >= 2 &&
        check_image_size(shape.width, shape.height, limit).empty()) {
        return decode_jpeg_halves(bytes, limit, shape);
    }
    RgbaImage image;
    Bytes band;
    char message[JMSG_LENGTH_MAX] = {0};
    if (jpeg_decode_into(bytes.data, bytes.size, limit, &image, grow_band, &band, message,
                         sizeof message, 1, shape.orientation) != 0) {
        return Result<RgbaImage>::failure(message);
    }
    if (!image.valid()) {
        return Result<RgbaImage>::failure("immagine incompleta");
    }
    return image;
}

Result<RgbaImage> decode_jpeg_to_fit(ByteView bytes, uint64_t limit, uint64_t whole_limit,
                                     uint32_t fit, uint32_t& width, uint32_t& height) {
    JpegShape shape{};
    char message[JMSG_LENGTH_MAX] = {0};
    if (jpeg_probe(bytes.data, bytes.size, &shape, message, sizeof message) != 0) {
        return Result<RgbaImage>::failure(message);
    }
    // A picture the program could not open is no thumbnail either.
    std::string whole = check_image_size(shape.width, shape.height, whole_limit);
    if (!whole.empty()) {
        return Result<RgbaImage>::failure(whole);
    }
    const bool swapped = swaps_sides(shape.orientation);
    width = swapped ? shape.height : shape.width;
    height = swapped ? shape.width : shape.height;
    // The smallest scale whose sides still cover the fitted size.
    unsigned denom = 1;
    double ratio =
        std::min(static_cast<double>(fit) / shape.width, static_cast<double>(fit) / shape.height);
    for (unsigned d : {8u, 4u, 2u}) {
        if (1.0 / d >= ratio) {
            denom = d;
            break;
        }
    }
    RgbaImage image;
    Bytes band;
    if (jpeg_decode_into(bytes.data, bytes.size, limit, &image, grow_band, &band, message,
                         sizeof message, denom, shape.orientation) != 0) {
        return Result<RgbaImage>::failure(message);
    }
    if (!image.valid()) {
        return Result<RgbaImage>::failure("immagine incompleta");
    }
    return image;
}

Result<Bytes> encode_jpeg(const RgbaImage& image, int quality, Rgb background) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    quality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    std::vector<uint8_t> band(size_t{image.width} * 4 * 16);
    const uint8_t back[3] = {background[0], background[1], background[2]};
    Bytes out(FIRST_OUTPUT_BYTES);
    char message[JMSG_LENGTH_MAX] = {0};
    if (jpeg_encode(&image, quality, back, band.data(), &out, message, sizeof message) != 0) {
        return Result<Bytes>::failure(message);
    }
    // The doubling leaves up to half the room unused, and the file may wait
    // a while for its turn to be written.
    out.shrink_to_fit();
    return out;
}

}  // namespace pelorin
