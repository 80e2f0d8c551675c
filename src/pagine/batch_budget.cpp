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

uint64_t batch_file_weight(std::optional<DeclaredSize> size, uint64_t file_bytes, uint64_t budget) {
    if (!size) {
        return std::max(budget, file_bytes);
    }
    const uint64_t picture = RgbaImage::byte_length(size->width, size->height);
    // The decoder refuses what is over its cap before allocating anything.
    if (picture > DECODE_LIMIT) {
        return file_bytes;
    }
    return 2 * picture + file_bytes;
}

uint64_t batch_file_weight(const std::filesystem::path& source, uint64_t budget) {
    std::error_code error;
    uint64_t bytes = std::filesystem::file_size(source, error);
    if (error) {
        bytes = 0;
    }
    return batch_file_weight(read_declared_size(source), bytes, budget);
}

}  // namespace pelorin
