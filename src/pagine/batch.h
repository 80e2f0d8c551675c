#pragma once

// The batch conversion: one thread converts a copy of the Converti page's
// list (with helpers of its own that it waits for) and shares only a counter
// and a locked list of error lines with the page.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/app/documento/app_state.h"
#include "src/formati/formati.h"

namespace pelorin {

struct BatchJob {
    std::vector<std::filesystem::path> paths;
    SaveOptions save_options;
    std::optional<std::filesystem::path> output_folder;  // none: next to each source
    ResizeSpec resize;
    std::shared_ptr<BatchErrors> errors;
    std::shared_ptr<std::atomic<size_t>> done;
    bool overwrite = false;
    // Bytes of pictures the workers may hold at once; 0: batch_memory_budget
    // of this computer.
    uint64_t memory_budget = 0;
};

// The size rule of the page's radio choice; any other mode keeps the size.
ResizeSpec batch_resize_spec(uint8_t mode, uint32_t longest_side, float percent);

// The run's own copies of the page's list and options, sharing the state's
// counter and error list.
BatchJob make_batch_job(const AppState& state);

// Where one source's result goes: the chosen folder, else the source's
// parent; a root or a bare file name gives the empty path.
std::filesystem::path batch_output_folder(const BatchJob& job, const std::filesystem::path& source);

// The thread's body. Files are converted on up to `threads` threads (0 = the
// processor count); names, writes, error lines and the count follow list
// order; files are taken only while the memory budget allows (one always
// is). Every file is counted once it is finished, after its error line (if
// any) has been added. A name that is a source of the run or was written by
// it is never replaced. All helper threads end before it returns.
void batch_convert_job(BatchJob job, unsigned threads = 0);
// Helper threads of a run: one per file, at most one per processor.
unsigned batch_worker_count(size_t files, unsigned processors);

// The start button: resets the shared cells and starts the thread.
void start_batch(AppState& state);

struct BatchProgress {
    float fraction = 0.0f;
    std::string text;  // "3 di 10"
};
BatchProgress batch_progress(size_t done, size_t total);

// Once the running batch has converted every file: releases the thread,
// reports the result and remembers the run's format in the settings. Returns
// true when it handled the end in this call.
bool finish_batch_if_done(AppState& state);

inline constexpr const char* BATCH_START_FAILED_TEXT =
    "Non riesco ad avviare la conversione: il sistema non concede un altro lavoro.";

}  // namespace pelorin
