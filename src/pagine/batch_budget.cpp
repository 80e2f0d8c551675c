#include "src/pagine/batch_budget.h"

#include <algorithm>
#include <system_error>

namespace pelorin {

uint64_t batch_memory_budget(uint64_t physical_bytes) {
    if (physical_bytes == 0) {
        return BATCH_BUDGET_CAP;
    }
    return std::min(BATCH_BUDGET_CAP, physical_bytes / 4);
}

uint64_t batch_file_weight(std::optional<DeclaredSize> size, uint64_t file_bytes, uint64_t budget,
                           const ResizeSpec& resize) {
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
    return 2 * std::max(picture, result) + file_bytes;
}

uint64_t batch_file_weight(const std::filesystem::path& source, uint64_t budget,
                           const ResizeSpec& resize) {
    std::error_code error;
    uint64_t bytes = std::filesystem::file_size(source, error);
    if (error) {
        bytes = 0;
    }
    return batch_file_weight(read_declared_size(source), bytes, budget, resize);
}

}  // namespace pelorin
