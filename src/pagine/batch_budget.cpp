#include "src/pagine/batch_budget.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

namespace pelorin {

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// What a writer holds beside the picture it is handed: bytes per pixel of
// that picture, and bytes besides. Measured once per writer with
// bench/codec_peak_bench (the peak resident memory of encode_image on
// photo-like pictures of 0.03 to 24 MP, each in a child of its own) and
// rounded up, as noisier pictures make larger files.
struct WriterHolding {
    std::string_view extension;
    double bytes_per_pixel;
    uint64_t bytes;
};
constexpr WriterHolding WRITER_HOLDINGS[] = {
    // The filtered rows, each chunk's room for its deflate stream, the file.
    {"png", 10.0, 8 * MiB},
    // Bands of 16 rows and the file, which grows by doubling.
    {"jpg", 1.5, 2 * MiB},
    // A flattened copy and the file, three bytes a pixel.
    {"bmp", 7.0, 1 * MiB},
    // The palette indices, the quantiser's tables and the file.
    {"gif", 2.0, 2 * MiB},
    // The LZW file, which grows by doubling, so its room comes in steps.
    {"tif", 5.0, 2 * MiB},
    // The file, four bytes a pixel.
    {"tga", 4.0, 1 * MiB},
    // libwebp's own copy, its hash chains and backward references, the file;
    // besides, up to 2600 histograms of about 16 KiB, as many at 0.3 MP as
    // at 8 MP.
    {"webp", 28.0, 44 * MiB},
    // A picture of at most 256 × 256 made from any size, and its PNG.
    {"ico", 0.0, 4 * MiB},
};

// Readers are done with the first picture only after filling a second of its
// size (BMP, TGA and WebP), and keep up to a mebibyte of their own.
constexpr uint64_t READER_PICTURES = 2;
constexpr uint64_t READER_BYTES = 1 * MiB;

const WriterHolding& writer_holding(std::string_view extension) {
    const std::string_view writer = writer_of(extension);
    for (const WriterHolding& w : WRITER_HOLDINGS) {
        if (w.extension == writer) {
            return w;
        }
    }
    return WRITER_HOLDINGS[0];  // every writer has its row
}

// What that writer holds at its peak beside a picture of `size`.
uint64_t writer_bytes(std::string_view extension, DeclaredSize size) {
    const WriterHolding& writer = writer_holding(extension);
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    return static_cast<uint64_t>(std::ceil(writer.bytes_per_pixel * pixels)) + writer.bytes;
}

}  // namespace

uint64_t batch_memory_budget(uint64_t physical_bytes) {
    if (physical_bytes == 0) {
        return BATCH_BUDGET_CAP;
    }
    return std::min(BATCH_BUDGET_CAP, physical_bytes / 4);
}

uint64_t batch_file_weight(std::optional<DeclaredSize> size, uint64_t file_bytes, uint64_t budget,
                           const ResizeSpec& resize, std::string_view extension) {
    if (!size) {
        return std::max(budget, file_bytes);
    }
    const uint64_t picture = RgbaImage::byte_length(size->width, size->height);
    // The decoder refuses what is over its cap before allocating anything.
    if (picture > DECODE_LIMIT) {
        return file_bytes;
    }
    const DeclaredSize made = resized_size(*size, resize);
    const uint64_t result = RgbaImage::byte_length(made.width, made.height);
    const uint64_t reading = file_bytes + READER_PICTURES * picture + READER_BYTES;
    const bool resized = made.width != size->width || made.height != size->height;
    const uint64_t resizing = resized ? picture + result : picture;
    const uint64_t writing = result + writer_bytes(extension, made);
    return std::max({reading, resizing, writing});
}

uint64_t batch_file_weight(const std::filesystem::path& source, uint64_t budget,
                           const ResizeSpec& resize, std::string_view extension) {
    std::error_code error;
    uint64_t bytes = std::filesystem::file_size(source, error);
    if (error) {
        bytes = 0;
    }
    return batch_file_weight(read_declared_size(source), bytes, budget, resize, extension);
}

}  // namespace pelorin
