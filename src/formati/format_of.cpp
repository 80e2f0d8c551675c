/*
 * Picks the decoder format of a file from fixed signatures at the start of its bytes, and falls
 * back to the name's extension, as lower_extension gives it, only when no signature matches.
 * sniff_format tries the signatures in a fixed order and returns the first that fits.
 */
#include "src/formati/format_of.h"

#include <cstring>

#include "src/formati/text.h"

namespace pelorin {

namespace {

// The length is checked before memcmp, so input too short for the signature gives false; at 8 with
// n 4 needs at least 12 bytes.
bool starts_with(ByteView b, const char* magic, size_t n, size_t at = 0) {
    return b.size >= at + n && std::memcmp(b.data + at, magic, n) == 0;
}

Format format_by_extension(const std::string& ext) {
    if (ext == "png") {
        return Format::Png;
    }
    if (ext == "jpg" || ext == "jpeg" || ext == "jfif") {
        return Format::Jpeg;
    }
    if (ext == "gif") {
        return Format::Gif;
    }
    if (ext == "webp") {
        return Format::Webp;
    }
    if (ext == "tif" || ext == "tiff") {
        return Format::Tiff;
    }
    if (ext == "bmp") {
        return Format::Bmp;
    }
    if (ext == "ico") {
        return Format::Ico;
    }
    if (ext == "tga") {
        return Format::Tga;
    }
    return Format::Unknown;
}

}  // namespace

Format sniff_format(ByteView b) {
    if (starts_with(b, "\x89PNG\r\n\x1a\n", 8)) {
        return Format::Png;
    }
    if (starts_with(b, "\xff\xd8\xff", 3)) {
        return Format::Jpeg;
    }
    if (starts_with(b, "GIF87a", 6) || starts_with(b, "GIF89a", 6)) {
        return Format::Gif;
    }
    // "RIFF" at offset 0 and "WEBP" at offset 8, skipping the four-byte length between them.
    if (starts_with(b, "RIFF", 4) && starts_with(b, "WEBP", 4, 8)) {
        return Format::Webp;
    }
    // Both byte orders, each with the classic and the BigTIFF version number.
    if (starts_with(b, "II*\0", 4) || starts_with(b, "MM\0*", 4) || starts_with(b, "II+\0", 4) ||
        starts_with(b, "MM\0+", 4)) {
        return Format::Tiff;
    }
    if (starts_with(b, "BM", 2)) {
        return Format::Bmp;
    }
    if (starts_with(b, "\0\0\1\0", 4)) {
        return Format::Ico;
    }
    return Format::Unknown;
}

Format format_of(ByteView bytes, const fs::path& name_hint) {
    Format format = sniff_format(bytes);
    // Tga has no signature here, so a TGA file is only ever recognised by its extension.
    if (format == Format::Unknown) {
        format = format_by_extension(lower_extension(name_hint));
    }
    return format;
}

}  // namespace pelorin
