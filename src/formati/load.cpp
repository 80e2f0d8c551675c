/*
 * Turns image files or bytes into RGBA pictures by finding their format and handing them to that
 * format's decoder. It also holds the size check and the pixel-buffer helpers that the decoders
 * share. check_image_size sets the rule that an image costs 4 bytes per pixel against a byte
 * `limit`. allocate_image suits decoders that fill pixels anywhere, while reserve_image followed
 * by append_rows suits decoders that add rows in order. The file loaders add the file name to
 * decoder errors, and the fitted load checks limits from the file length and declared size before
 * reading anything.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "geom/src/large_pages.h"
#include "src/base/path_text.h"
#include "src/formati/codecs.h"
#include "src/formati/decoder_reasons.h"
#include "src/formati/format_of.h"
#include "src/formati/formati.h"
#include "src/formati/read_file.h"
#include "src/formati/text.h"

namespace pelorin {

namespace {

bool starts_with(ByteView b, const char* magic, size_t n) {
    return b.size >= n && std::memcmp(b.data, magic, n) == 0;
}

constexpr const char* UNKNOWN_FORMAT_TEXT = "formato dell'immagine non riconosciuto";

}  // namespace

// `limit` is in bytes, at 4 per pixel. With limit 400,000,000, 10000×10000 passes and 10001×10000
// fails. Each side is capped at 32 bits first, so the product cannot overflow 64 bits.
std::string check_image_size(uint64_t width, uint64_t height, uint64_t limit) {
    if (width == 0 || height == 0) {
        return "dimensioni nulle";
    }
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || width * height > limit / 4) {
        return OVER_LIMIT_TEXT;
    }
    return {};
}

// The same check for codecs that report into a character buffer; snprintf cuts the text to `room`.
bool size_fits(uint64_t width, uint64_t height, uint64_t limit, char* message, size_t room) {
    std::string text = check_image_size(width, height, limit);
    if (text.empty()) {
        return true;
    }
    std::snprintf(message, room, "%s", text.c_str());
    return false;
}

// Reserving first means `data()` points at the final storage, so the large-page hint covers the
// whole buffer.
void reserve_large(Bytes& bytes, size_t n) {
    bytes.reserve(n);
    geom::advise_large_pages(bytes.data(), n);
}

// Gives a zero-filled buffer of the full size. Width, height and the sRGB flag are set only when
// allocation succeeds.
bool allocate_image(RgbaImage& image, uint32_t width, uint32_t height) {
    try {
        reserve_large(image.pixels, static_cast<size_t>(RgbaImage::byte_length(width, height)));
        image.pixels.assign(static_cast<size_t>(RgbaImage::byte_length(width, height)), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.srgb = true;
    return true;
}

// Leaves the pixels empty with the room reserved; the rows are then added through append_rows.
bool reserve_image(RgbaImage& image, uint32_t width, uint32_t height) {
    try {
        image.pixels.clear();
        reserve_large(image.pixels, static_cast<size_t>(RgbaImage::byte_length(width, height)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.srgb = true;
    return true;
}

void append_rows(RgbaImage& image, const uint8_t* rows, size_t bytes) {
    // Never beyond the reserved room, so this never allocates.
    bytes = std::min(bytes, image.pixels.capacity() - image.pixels.size());
    image.pixels.insert(image.pixels.end(), rows, rows + bytes);
}

namespace {

// Format::Unknown, like any format without a case, ends in the unknown-format text.
Result<RgbaImage> decode_as(Format format, ByteView bytes, uint64_t limit) {
    switch (format) {
        case Format::Png:
            return decode_png(bytes, limit);
        case Format::Jpeg:
            return decode_jpeg(bytes, limit);
        case Format::Gif:
            return decode_gif(bytes, limit);
        case Format::Webp:
            return decode_webp(bytes, limit);
        case Format::Tiff:
            return decode_tiff(bytes, limit);
        case Format::Bmp:
            return decode_bmp(bytes, limit);
        case Format::Ico:
            return decode_ico(bytes, limit);
        case Format::Tga:
            return decode_tga(bytes, limit);
        case Format::Unknown:
            break;
    }
    return Result<RgbaImage>::failure(UNKNOWN_FORMAT_TEXT);
}

// Whether a decoder refuses a file by its first bytes alone: these check a
// signature before anything else, so a file without it fails the same way
// whole or cut to its header.
bool refused_by_signature(Format format, ByteView head) {
    switch (format) {
        case Format::Png:
        case Format::Tiff:
            return sniff_format(head) != format;
        case Format::Jpeg:
            return !starts_with(head, "\xff\xd8", 2);
        case Format::Gif:
            return !starts_with(head, "GIF", 3);
        default:
            return false;
    }
}

}  // namespace

// Judges a file by its first bytes alone. When the signature is missing, the decoder itself runs
// on those bytes so the caller gets the same text a full load would give. If that decoder somehow
// succeeds, the generic unknown-format text is returned.
std::string check_image_header(const uint8_t* head, size_t size, const fs::path& name_hint) {
    ByteView bytes{head, size};
    Format format = format_of(bytes, name_hint);
    if (format == Format::Unknown) {
        return UNKNOWN_FORMAT_TEXT;
    }
    if (refused_by_signature(format, bytes)) {
        // With limit 0, any nonzero size fails check_image_size, so this call never allocates
        // pixels.
        Result<RgbaImage> refused = decode_as(format, bytes, 0);
        return refused ? std::string(UNKNOWN_FORMAT_TEXT) : refused.error();
    }
    // Formats without a signature to check: what their header says.
    switch (format) {
        case Format::Bmp:
            return bmp_header_error(bytes);
        case Format::Tga:
            return tga_header_error(bytes);
        case Format::Ico:
            return ico_header_error(bytes);
        case Format::Webp:
            return webp_header_error(bytes);
        default:
            return {};
    }
}

Result<RgbaImage> load_image_bytes(const uint8_t* data, size_t size, const fs::path& name_hint,
                                   uint64_t limit) {
    ByteView bytes{data, size};
    return decode_as(format_of(bytes, name_hint), bytes, limit);
}

Result<RgbaImage> load_image_file(const fs::path& path, uint64_t limit) {
    bool refused_content = false;
    Result<FileBytes> file = read_regular_file(path, limit, refused_content);
    if (!file && refused_content) {
        return Result<RgbaImage>::failure(file_stem_string(path) +
                                          ": non è un'immagine che so aprire – " +
                                          decoder_reason_text(file.error()));
    }
    if (!file) {
        return Result<RgbaImage>::failure("Non riesco a leggere " + lossy_text(path_to_text(path)) +
                                          ": " + file.error());
    }
    Result<RgbaImage> image = load_image_bytes(file->data.get(), file->size, path, limit);
    if (!image) {
        return Result<RgbaImage>::failure(file_stem_string(path) +
                                          ": non è un'immagine che so aprire – " +
                                          decoder_reason_text(image.error()));
    }
    return image;
}

namespace {

// Why `limit` alone keeps a file from a fitted load: its length, or the
// picture its header declares (a JPEG, decoded reduced, only when the whole
// could not be opened either). Empty when neither does; the rest of the file
// is not looked at.
std::string fit_limit_error(const fs::path& path, uint64_t limit) {
    std::error_code error;
    const uintmax_t length = fs::file_size(path, error);
    // If the length cannot be read, the error is ignored and the declared size decides alone.
    if (!error && length > limit) {
        return TOO_LARGE_TEXT;
    }
    Format format = Format::Unknown;
    std::optional<DeclaredSize> size = read_declared_size(path, format);
    if (!size) {
        return {};
    }
    // A JPEG is measured against DECODE_LIMIT because it is decoded reduced under `limit`;
    // decode_jpeg_to_fit applies the same whole-picture rule.
    return check_image_size(size->width, size->height,
                            format == Format::Jpeg ? DECODE_LIMIT : limit);
}

}  // namespace

// `over_limit`, when given, is true only when `limit` alone refused the file; read or decode
// failures leave it false. JPEGs decode at a reduced scale and report the full upright size in
// `picture`, while other formats decode whole.
Result<FitPicture> load_image_to_fit(const fs::path& path, uint32_t fit, uint64_t limit,
                                     bool* over_limit) {
    std::string refused = fit_limit_error(path, limit);
    if (over_limit != nullptr) {
        *over_limit = !refused.empty();
    }
    if (!refused.empty()) {
        return Result<FitPicture>::failure(refused);
    }
    bool refused_content = false;
    Result<FileBytes> file = read_regular_file(path, limit, refused_content);
    if (!file) {
        return Result<FitPicture>::failure(file.error());
    }
    ByteView bytes{file->data.get(), file->size};
    FitPicture picture;
    Result<RgbaImage> image =
        format_of(bytes, path) == Format::Jpeg
            ? decode_jpeg_to_fit(bytes, limit, DECODE_LIMIT, fit, picture.width, picture.height)
            : decode_as(format_of(bytes, path), bytes, limit);
    if (!image) {
        return Result<FitPicture>::failure(image.error());
    }
    picture.image = std::move(image.value());
    // When the full size was not filled in (width still 0), the decoded image's own size is used.
    if (picture.width == 0) {
        picture.width = picture.image.width;
        picture.height = picture.image.height;
    }
    return picture;
}

}  // namespace pelorin
