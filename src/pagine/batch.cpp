#include "src/pagine/batch.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "src/app/piattaforma/settings.h"
#include "src/pagine/converti.h"

namespace pelorin {

namespace fs = std::filesystem;

ResizeSpec batch_resize_spec(uint8_t mode, uint32_t longest_side, float percent) {
    ResizeSpec spec;
    if (mode == 1) {
        spec.kind = ResizeSpec::Kind::LongestSide;
        spec.longest_side = longest_side;
    } else if (mode == 2) {
        spec.kind = ResizeSpec::Kind::Percent;
        spec.percent = percent;
    }
    return spec;
}

BatchJob make_batch_job(const AppState& state) {
    BatchJob job;
    job.paths = state.batch_paths;
    job.save_options.extension = state.batch_options.extension;
    job.save_options.quality = state.batch_options.quality;
    job.save_options.background = Rgb{255, 255, 255};
    job.output_folder = state.batch_output;
    job.resize =
        batch_resize_spec(state.batch_resize_rule, state.batch_longest_side, state.batch_percent);
    job.errors = state.batch_errors;
    job.done = state.batch_done;
    job.overwrite = state.batch_overwrite;
    return job;
}

fs::path batch_output_folder(const BatchJob& job, const fs::path& source) {
    if (job.output_folder) {
        return *job.output_folder;
    }
    // "/" is its own parent; it has no folder to put a file next to.
    if (!source.has_relative_path()) {
        return {};
    }
    return source.parent_path();
}

namespace {

std::string convert_error(const BatchJob& job, const fs::path& source) {
    try {
        auto written = convert_one_file(source, batch_output_folder(job, source), job.save_options,
                                        job.resize, job.overwrite);
        if (written) {
            return {};
        }
        return written.error();
    } catch (const std::bad_alloc&) {
        return "memoria insufficiente";
    } catch (...) {
        return "errore imprevisto";
    }
}

}  // namespace

void batch_convert_job(BatchJob job) {
    for (const fs::path& source : job.paths) {
        std::string error = convert_error(job, source);
        if (!error.empty()) {
            try {
                // The loader's texts already start with the file's name.
                std::string name = file_stem_string(source) + ": ";
                std::string line = error.rfind(name, 0) == 0 ? error : name + error;
                std::lock_guard lock(job.errors->mutex);
                job.errors->lines.push_back(std::move(line));
            } catch (...) {
                // Out of memory for the line itself: the file still counts,
                // so the run ends.
            }
        }
        job.done->fetch_add(1);
    }
}

void start_batch(AppState& state) {
    BatchJob job = make_batch_job(state);
    state.batch_done->store(0);
    state.batch_total = job.paths.size();
    {
        std::lock_guard lock(state.batch_errors->mutex);
        state.batch_errors->lines.clear();
    }
    if (state.batch_thread && state.batch_thread->joinable()) {
        state.batch_thread->detach();
    }
    state.batch_thread.reset();
    try {
        state.batch_thread.emplace([job = std::move(job)]() mutable {
            try {
                batch_convert_job(std::move(job));
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
        state.error_text = BATCH_START_FAILED_TEXT;
    }
}

BatchProgress batch_progress(size_t done, size_t total) {
    BatchProgress progress;
    double fraction = static_cast<double>(done) / static_cast<double>(std::max<size_t>(total, 1));
    progress.fraction = static_cast<float>(std::min(1.0, fraction));
    progress.text = std::to_string(done) + " di " + std::to_string(total);
    return progress;
}

bool finish_batch_if_done(AppState& state) {
    if (!state.batch_thread) {
        return false;
    }
    // Every file is counted only after its error line is in the list, so
    // once all are counted the thread has nothing left to share with us.
    if (state.batch_done->load() < state.batch_total) {
        return false;
    }
    if (state.batch_thread->joinable()) {
        state.batch_thread->detach();
    }
    state.batch_thread.reset();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(state.batch_errors->mutex);
        lines.swap(state.batch_errors->lines);
    }
    size_t failed = lines.size();
    size_t converted = state.batch_total >= failed ? state.batch_total - failed : 0;
    state.status_text =
        "Conversione finita: " + images_text(converted) + ", " + errors_text(failed);
    if (!lines.empty()) {
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                joined += '\n';
            }
            joined += lines[i];
        }
        state.error_text = "Alcune immagini non sono state convertite:\n" + joined;
    }
    state.settings.formato = state.batch_options.extension;
    state.settings.qualita = state.batch_options.quality;
    save_settings(state.settings);
    return true;
}

}  // namespace pelorin
