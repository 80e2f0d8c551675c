// WebP through libwebp: lossless with the colours under transparent pixels
// kept; an animation gives its first frame, turned as its EXIF chunk says.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>

#include "src/formati/codecs.h"
#include "src/formati/exif_orientation.h"
#include "src/formati/upright.h"

namespace pelorin {

namespace {

const char* vp8_status_text(VP8StatusCode code) {
    switch (code) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "memoria esaurita";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "funzione WebP non gestita";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "file troncato";
        default:
            return "dati WebP non validi";
    }
}

// Decodes only the first frame of an animation, composited on the whole canvas in RGBA. The canvas
// size comes from the demuxer, so it can be checked before WebPAnimDecoderNew allocates. The frame
// is then copied out, because its buffer belongs to the decoder.
Result<RgbaImage> first_frame(ByteView bytes, uint64_t limit) {
    WebPData data{bytes.data, bytes.size};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return Result<RgbaImage>::failure("libreria WebP non compatibile");
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The demuxer tells the canvas size before the decoder allocates it.
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        return Result<RgbaImage>::failure("animazione WebP non valida");
    }
    uint32_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    uint32_t height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPDemuxDelete(demux);
    // The decoder keeps two canvases besides ours.
    std::string size_error = check_image_size(width, height, limit / 3);
    if (!size_error.empty()) {
        return Result<RgbaImage>::failure(size_error);
    }
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (dec == nullptr) {
        return Result<RgbaImage>::failure("animazione WebP non valida");
    }
    uint8_t* frame = nullptr;
    int timestamp = 0;
    WebPAnimInfo info;
    // Starts as the "no frames" failure and is replaced only when a frame arrives, so zero frames
    // or a failed GetNext both end here.
    Result<RgbaImage> result = Result<RgbaImage>::failure("animazione WebP senza fotogrammi");
    if (WebPAnimDecoderGetInfo(dec, &info) && WebPAnimDecoderHasMoreFrames(dec) &&
        WebPAnimDecoderGetNext(dec, &frame, &timestamp) && frame != nullptr) {
        RgbaImage image;
        if (allocate_image(image, info.canvas_width, info.canvas_height)) {
            // Copies the whole buffer at once, relying on the image having the canvas size in
            // RGBA, the same layout the decoder gives for MODE_RGBA.
            std::memcpy(image.pixels.data(), frame, image.pixels.size());
            result = std::move(image);
        } else {
            result = Result<RgbaImage>::failure("memoria esaurita");
        }
    }
    // Deleting the decoder also frees `frame`, so the copy above must come first; every path after
    // WebPAnimDecoderNew passes here.
    WebPAnimDecoderDelete(dec);
    return result;
}

// Only the extended format (a VP8X chunk first) carries metadata, and its
// EXIF chunk counts when the VP8X flags announce it, as libwebp's demuxer
// has it. The chunks are walked in place: a file of many small chunks costs
// no memory.
uint8_t webp_orientation(ByteView bytes) {
    constexpr uint8_t EXIF_FLAG = 0x08;
    // Byte 20 is the VP8X flags byte, after "RIFF", the RIFF size, "WEBP", "VP8X" and the chunk
    // size. That is why at least 21 bytes are needed; anything else counts as orientation 1.
    if (bytes.size < 21 || std::memcmp(bytes.data, "RIFF", 4) != 0 ||
        std::memcmp(bytes.data + 8, "WEBPVP8X", 8) != 0 || (bytes.data[20] & EXIF_FLAG) == 0) {
        return 1;
    }
    // The RIFF size counts from byte 8 and is clamped to the buffer: a RIFF size of 1000 in a
    // 600-byte file gives an end of 600.
    const uint64_t end = std::min<uint64_t>(bytes.size, uint64_t{read_u32le(bytes.data + 4)} + 8);
    // Chunks start at byte 12, each with an 8-byte header of tag and little-endian size. The walk
    // is done in 64 bits, so a 32-bit size cannot wrap.
    for (uint64_t at = 12; at + 8 <= end;) {
        const uint8_t* chunk = bytes.data + at;
        const uint64_t size = read_u32le(chunk + 4);
        if (std::memcmp(chunk, "EXIF", 4) == 0) {
            // The first EXIF chunk decides; if its payload runs past the end, the orientation is 1
            // rather than a partial read.
            return at + 8 + size <= end ? exif_orientation(ByteView{chunk + 8, size}) : 1;
        }
        // Payloads are padded to an even length: a 5-byte chunk moves the walk 14 bytes on.
        at += 8 + size + (size & 1);
    }
    return 1;
}

}  // namespace

// Checks the beginning of a file, which may be incomplete. NOT_ENOUGH_DATA is therefore no error,
// and only a head that is already wrong gives a message; an empty string means nothing was found.
std::string webp_header_error(ByteView head) {
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(head.data, head.size, &features);
    if (status == VP8_STATUS_OK || status == VP8_STATUS_NOT_ENOUGH_DATA) {
        return {};
    }
    return vp8_status_text(status);
}

Result<RgbaImage> decode_webp(ByteView bytes, uint64_t limit) {
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(bytes.data, bytes.size, &features);
    if (status != VP8_STATUS_OK) {
        return Result<RgbaImage>::failure(vp8_status_text(status));
    }
    const uint8_t orientation = webp_orientation(bytes);
    // The limit is lowered before either branch, so that the picture and a quarter turn's scratch
    // fit together.
    limit = upright_limit(limit, orientation);
    if (features.has_animation) {
        Result<RgbaImage> frame = first_frame(bytes, limit);
        if (!frame) {
            return frame;
        }
        return turn_upright(std::move(frame.value()), orientation);
    }
    std::string size_error = check_image_size(features.width, features.height, limit);
    if (!size_error.empty()) {
        return Result<RgbaImage>::failure(size_error);
    }
    RgbaImage image;
    if (!allocate_image(image, static_cast<uint32_t>(features.width),
                        static_cast<uint32_t>(features.height))) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    // Decoded as WebPDecodeRGBAInto does, but with the decoder's status, so
    // that memory running out inside libwebp is not taken for damaged data.
    // (libwebp itself calls the alpha plane of a lossy picture that it cannot
    // allocate damaged.)
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return Result<RgbaImage>::failure("libreria WebP non compatibile");
    }
    config.output.colorspace = MODE_RGBA;
    // libwebp writes straight into our buffer, rows packed at width × 4 bytes. Freeing the decoder
    // buffer afterwards releases only what libwebp allocated itself.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(image.width) * 4;
    config.output.u.RGBA.size = image.pixels.size();
    status = WebPDecode(bytes.data, bytes.size, &config);
    WebPFreeDecBuffer(&config.output);
    // Only running out of memory keeps its own message. Every other failure, truncation and
    // unsupported features included, is reported as invalid data.
    if (status == VP8_STATUS_OUT_OF_MEMORY) {
        return Result<RgbaImage>::failure(vp8_status_text(status));
    }
    if (status != VP8_STATUS_OK) {
        return Result<RgbaImage>::failure("dati WebP non validi");
    }
    return turn_upright(std::move(image), orientation);
}

// Encodes losslessly; in lossless mode, quality and method set the compression effort rather than
// a loss.
Result<Bytes> encode_webp(const RgbaImage& image) {
    if (image.empty() || !image.valid()) {
        return Result<Bytes>::failure("immagine vuota");
    }
    // Each side is checked before the int casts and the import.
    if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
        return Result<Bytes>::failure("immagine troppo grande per il formato WebP");
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        return Result<Bytes>::failure("libreria WebP non compatibile");
    }
    config.lossless = 1;
    config.exact = 1;  // keep the colours of fully transparent pixels
    config.quality = 75;
    config.method = 4;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return Result<Bytes>::failure("libreria WebP non compatibile");
    }
    picture.use_argb = 1;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    // Importing allocates the picture's ARGB planes, so its failure is reported as memory.
    if (!WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width) * 4)) {
        WebPPictureFree(&picture);
        return Result<Bytes>::failure("memoria esaurita");
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    int ok = WebPEncode(&config, &picture);
    // The bytes are copied out of the memory writer before it is cleared below; the picture and
    // the writer are freed on success and failure alike.
    Result<Bytes> result = ok ? Result<Bytes>(Bytes(writer.mem, writer.mem + writer.size))
                              : Result<Bytes>::failure("codifica WebP non riuscita");
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return result;
}

}  // namespace pelorin
