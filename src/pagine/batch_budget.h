#pragma once

// How much decoded picture the batch lets its workers hold at once. Each
// file is weighed from its header before it is decoded; a file is taken only
// while the files in flight stay within the budget, and one file is always
// taken, so a single huge file still converts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/formati/formati.h"

namespace pelorin {

inline constexpr uint64_t BATCH_BUDGET_CAP = uint64_t{1} << 30;  // 1 GiB

// 1 GiB, or a quarter of the physical memory when that is smaller.
uint64_t batch_memory_budget(uint64_t physical_bytes);

// What converting one file to `extension` holds at its peak, the most of its
// three steps: reading (the file, the decoded picture and up to one more of
// its size that some readers keep), resizing (the decoded picture and the one
// the size rule makes of it) and writing (that picture and what the writer
// holds beside it). A size the header does not tell weighs a whole `budget`,
// so nothing else is taken while such a file is in flight.
uint64_t batch_file_weight(std::optional<DeclaredSize> size, uint64_t file_bytes, uint64_t budget,
                           const ResizeSpec& resize, std::string_view extension);
uint64_t batch_file_weight(const std::filesystem::path& source, uint64_t budget,
                           const ResizeSpec& resize, std::string_view extension);

struct BatchBudget {
    uint64_t limit = BATCH_BUDGET_CAP;
    uint64_t held = 0;
    size_t files = 0;

    bool admits(uint64_t weight) const { return files == 0 || held + weight <= limit; }
    void take(uint64_t weight) {
        held += weight;
        ++files;
    }
    void give_back(uint64_t weight) {
        held -= weight;
        --files;
    }
};

}  // namespace pelorin
