/*
 * Picks an encoder from a file extension and writes the encoded bytes to disk. writer_of maps the
 * extension to one of eight writer names, with PNG as the fallback. encode_image dispatches to
 * that encoder, flattening BMP and shrinking oversized icons first, and encode_or_fail turns an
 * allocation failure into an error result. write_image_bytes makes the parent folders and writes
 * the file whole with a disk flush, and save_image_file chains these steps.
 */
#include <cmath>
#include <string_view>

#include "src/base/text_utf8.h"
#include "src/formati/codecs.h"
#include "src/formati/decoder_reasons.h"
#include "src/formati/formati.h"
#include "src/ops/colors.h"
#include "src/ops/geometry.h"
#include "src/scrittura/new_folders.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace {

// Scales one side so that the longest side becomes 256, clamped to 1..256. A 1000 by 300 image
// gives 256 by 77, and a side that rounds to 0 becomes 1.
uint32_t icon_side(uint32_t side, uint32_t longest) {
    double v = std::round(static_cast<double>(side) * 256.0 / static_cast<double>(longest));
    return v < 1.0 ? 1u : static_cast<uint32_t>(std::min(v, 256.0));
}

}  // namespace

std::string_view writer_of(std::string_view extension) {
    // Case is ignored. jpeg and tiff fold to their three-letter names, and any other unknown
    // extension, an empty one included, gets png.
    const std::string ext = ascii_lower(std::string(extension));
    if (ext == "jpeg") {
        return "jpg";
    }
    if (ext == "tiff") {
        return "tif";
    }
    for (std::string_view writer : {"jpg", "bmp", "ico", "gif", "tif", "tga", "webp"}) {
        if (ext == writer) {
            return writer;
        }
    }
    return "png";
}

Result<std::vector<uint8_t>> encode_image(const RgbaImage& image, const SaveOptions& options) {
    const std::string_view writer = writer_of(options.extension);
    // JPEG takes the quality and the background colour; BMP gets the image flattened onto that
    // background first, and the other writers get it as it is.
    if (writer == "jpg") {
        return encode_jpeg(image, options.quality, options.background);
    }
    if (writer == "bmp") {
        return encode_bmp(flatten_onto_color(image, options.background));
    }
    if (writer == "ico") {
        // Sides above 256 are shrunk in proportion, so the icon's sides stop at 256.
        if (image.width >= 257 || image.height >= 257) {
            uint32_t longest = std::max(image.width, image.height);
            return encode_ico(resize_image(image, icon_side(image.width, longest),
                                           icon_side(image.height, longest)));
        }
        return encode_ico(image);
    }
    if (writer == "gif") {
        return encode_gif(image);
    }
    if (writer == "tif") {
        return encode_tiff(image);
    }
    if (writer == "tga") {
        return encode_tga(image);
    }
    if (writer == "webp") {
        return encode_webp(image);
    }
    return encode_png(image);
}

Result<fs::path> write_image_bytes(const Result<Bytes>& encoded, const fs::path& path,
                                   const std::string& extension, Existing existing,
                                   StaleTemps* stale) {
    // Folders are made before the encoding result is looked at, so a folder failure is reported
    // even when encoding also failed.
    std::string ext = ascii_lower(extension);
    fs::path target = same_extension(path, ext);
    fs::path parent = target.parent_path();
    if (!parent.empty()) {
        if (Result<Done> made = make_folders(parent); !made) {
            return Result<fs::path>::failure("Cartella non creata: " + made.error());
        }
    }
    if (!encoded) {
        return Result<fs::path>::failure("Salvataggio non riuscito: " +
                                         decoder_reason_text(encoded.error()));
    }
    const Bytes& data = encoded.value();
    Result<Done> written = write_file_whole(
        target, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0666,
        DiskFlush::Yes, existing, stale);
    if (!written) {
        return Result<fs::path>::failure("Salvataggio non riuscito: " + written.error());
    }
    // Returns target, the path built by same_extension, which is the one written rather than the
    // path passed in.
    return target;
}

Result<Bytes> encode_or_fail(const RgbaImage& image, const SaveOptions& options) {
    // A bad_alloc from resizing, flattening or any encoder becomes an ordinary failure result.
    try {
        return encode_image(image, options);
    } catch (const std::bad_alloc&) {
        return Result<Bytes>::failure("memoria esaurita");
    }
}

Result<fs::path> save_image_file(const RgbaImage& image, const fs::path& path,
                                 const SaveOptions& options) {
    // The folder is made before encoding, so its failure is the one reported.
    std::string ext = ascii_lower(options.extension);
    fs::path parent = same_extension(path, ext).parent_path();
    if (!parent.empty()) {
        if (Result<Done> made = make_folders(parent); !made) {
            return Result<fs::path>::failure("Cartella non creata: " + made.error());
        }
    }
    return write_image_bytes(encode_or_fail(image, options), path, ext);
}

}  // namespace pelorin
