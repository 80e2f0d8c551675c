#pragma once

// The codecs behind load_image_bytes and save_image_file. Each decoder takes
// the whole file in memory and the most bytes it may allocate; each encoder
// builds the whole file in memory. Failures carry the codec's own short text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/base/result.h"
#include "src/ops/large_image.h"

namespace pelorin {

using Bytes = std::vector<uint8_t>;

struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

inline uint16_t read_u16le(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t read_u32le(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void put_u16le(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_u32le(Bytes& out, uint32_t v) {
    put_u16le(out, v & 0xFFFF);
    put_u16le(out, v >> 16);
}

// Fails unless a width × height RGBA buffer fits within `limit` bytes.
std::string check_image_size(uint64_t width, uint64_t height, uint64_t limit);
// The same check for the C-style codec steps that libraries leave by
// longjmp: no string stays in their frame; the text goes to `message`.
bool size_fits(uint64_t width, uint64_t height, uint64_t limit, char* message, size_t room);
// Reserves room for n bytes, with huge pages when n is large.
void reserve_large(Bytes& bytes, size_t n);
// A width × height RGBA image whose size was already checked; none when
// memory runs out.
bool allocate_image(RgbaImage& image, uint32_t width, uint32_t height);
// The same without filling: room is reserved and the decoder appends the
// rows in order (append_rows), which spares one pass over a large image.
bool reserve_image(RgbaImage& image, uint32_t width, uint32_t height);
void append_rows(RgbaImage& image, const uint8_t* rows, size_t bytes);

Result<RgbaImage> decode_png(ByteView bytes, uint64_t limit);
Result<RgbaImage> decode_jpeg(ByteView bytes, uint64_t limit);
// Decoded at 1/2, 1/4 or 1/8 of the size when that still covers the size the
// picture gets in a fit × fit square; `limit` bounds the reduced picture,
// `whole_limit` the declared one. `width`, `height`: the declared size.
Result<RgbaImage> decode_jpeg_to_fit(ByteView bytes, uint64_t limit, uint64_t whole_limit,
                                     uint32_t fit, uint32_t& width, uint32_t& height);
Result<RgbaImage> decode_tiff(ByteView bytes, uint64_t limit);
Result<RgbaImage> decode_webp(ByteView bytes, uint64_t limit);
Result<RgbaImage> decode_gif(ByteView bytes, uint64_t limit);
Result<RgbaImage> decode_ico(ByteView bytes, uint64_t limit);
Result<RgbaImage> decode_bmp(ByteView bytes, uint64_t limit);
Result<RgbaImage> decode_tga(ByteView bytes, uint64_t limit);
// What the first bytes alone show to be wrong with a file of these formats,
// in the words the decoder would use for the whole file; empty when the
// header is fine so far. They read the header only and allocate nothing.
std::string bmp_header_error(ByteView head);
std::string tga_header_error(ByteView head);
std::string ico_header_error(ByteView head);
std::string webp_header_error(ByteView head);
// The icon entry decode_ico reads: the largest by its directory line (the
// deeper one among equals). `directory` holds `count` lines of 16 bytes.
size_t ico_chosen_entry(const uint8_t* directory, uint32_t count, uint32_t type);
// stb_image's BMP and TGA readers, for files whose sizes were checked.
Result<RgbaImage> decode_with_stb(ByteView bytes);

// PNG at deflate level 9 with adaptive row filtering, RGBA 8-bit.
Result<Bytes> encode_png(const RgbaImage& image);
// RGB JPEG of the image composited over `background` (row by row, and only
// the rows that are not opaque).
Result<Bytes> encode_jpeg(const RgbaImage& image, int quality, Rgb background);
Result<Bytes> encode_tiff(const RgbaImage& image);
Result<Bytes> encode_webp(const RgbaImage& image);
Result<Bytes> encode_gif(const RgbaImage& image);
// One PNG entry; sides above 256 are the caller's to scale first.
Result<Bytes> encode_ico(const RgbaImage& image);
// 24-bit BMP; alpha is ignored (callers flatten first).
Result<Bytes> encode_bmp(const RgbaImage& image);
Result<Bytes> encode_tga(const RgbaImage& image);

}  // namespace pelorin
