#pragma once

// The console lines by which fat_batch_runner, inside the user-mode kernel,
// tells fat_batch_bench what it measured.

namespace bench::fat_batch {

inline constexpr const char* SHOWN = "fat_batch: ";  // a line of the report
inline constexpr const char* DONE = "fat_batch done";
inline constexpr const char* FAILED = "fat_batch failed: ";

}  // namespace bench::fat_batch
