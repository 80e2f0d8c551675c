#include "src/pagine/batch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "src/app/piattaforma/settings.h"
#include "src/base/file_system.h"
#include "src/base/heap_release.h"
#include "src/base/path_text.h"
#include "src/base/system_memory.h"
#include "src/ops/parallel.h"
#include "src/pagine/batch_budget.h"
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

// Names this run must not replace: its sources and the files it has written,
// known by their text and, for files that exist, by device and inode. A
// source that could not be looked at is looked at again when asked; while it
// still cannot be, a name in its folder (by text or by the folder's identity)
// cannot be told apart from it and is held back, naming it. Names elsewhere
// cannot reach it and go on.
class RunNames {
public:
    explicit RunNames(const std::vector<fs::path>& sources) {
        for (const fs::path& p : sources) {
            add(p);
        }
    }
    void add(const fs::path& p) {
        texts_.insert(p.lexically_normal().native());
        Result<std::optional<FileIdentity>> id = file_identity_or_error(p);
        if (!id) {
            unknown_.push_back({p, id.error()});
        } else if (id.value()) {
            files_.insert(*id.value());
        }
    }
    Result<bool> holds(const fs::path& p) {
        if (texts_.count(p.lexically_normal().native()) != 0) {
            return true;
        }
        Result<std::optional<FileIdentity>> id = file_identity_or_error(p);
        if (!id) {
            return Result<bool>::failure(id.error());
        }
        if (!id.value()) {
            return false;  // nothing there to replace
        }
        look_again();
        if (files_.count(*id.value()) != 0) {
            return true;
        }
        for (const Unseen& u : unknown_) {
            Result<bool> near = same_folder(p, u.path);
            if (!near) {
                return near;
            }
            if (near.value()) {
                return Result<bool>::failure("non riesco a guardare " + lossy_path_text(u.path) +
                                             ", che potrebbe essere questo file: " + u.reason);
            }
        }
        return false;
    }

private:
    struct Unseen {
        fs::path path;
        std::string reason;
    };

    void look_again() {
        for (auto it = unknown_.begin(); it != unknown_.end();) {
            Result<std::optional<FileIdentity>> id = file_identity_or_error(it->path);
            if (!id) {
                it->reason = id.error();
                ++it;
                continue;
            }
            if (id.value()) {
                files_.insert(*id.value());
            }
            it = unknown_.erase(it);
        }
    }

    // Whether two names are in one folder, by its text or its identity. A
    // folder that cannot be looked at is not one that answers.
    static Result<bool> same_folder(const fs::path& name, const fs::path& other) {
        const fs::path a = name.parent_path().empty() ? fs::path(u8".") : name.parent_path();
        const fs::path b = other.parent_path().empty() ? fs::path(u8".") : other.parent_path();
        if (a.lexically_normal() == b.lexically_normal()) {
            return true;
        }
        Result<std::optional<FileIdentity>> ia = file_identity_or_error(a);
        if (!ia) {
            return Result<bool>::failure(ia.error());
        }
        Result<std::optional<FileIdentity>> ib = file_identity_or_error(b);
        return ib && ia.value() && ib.value() && *ia.value() == *ib.value();
    }

    std::set<fs::path::string_type> texts_;
    std::set<FileIdentity> files_;
    std::vector<Unseen> unknown_;
};

PreparedConversion prepare_safely(const BatchJob& job, const fs::path& source, unsigned threads) {
    try {
        return prepare_conversion(source, job.save_options, job.resize, threads);
    } catch (const std::bad_alloc&) {
        PreparedConversion failed;
        failed.source = source;
        failed.load_error = "memoria insufficiente";
        return failed;
    } catch (...) {
        PreparedConversion failed;
        failed.source = source;
        failed.load_error = "errore imprevisto";
        return failed;
    }
}

// Chooses the name and writes one prepared file; the empty text on success.
std::string finish_safely(const BatchJob& job, const PreparedConversion& prepared, RunNames& names,
                          ConversionRun& run) {
    try {
        auto reserved = [&names](const fs::path& p) { return names.holds(p); };
        auto written = finish_conversion(prepared, batch_output_folder(job, prepared.source),
                                         job.save_options, job.overwrite, reserved, run);
        if (written) {
            names.add(written.value());
            return {};
        }
        return written.error();
    } catch (const std::bad_alloc&) {
        return "memoria insufficiente";
    } catch (...) {
        return "errore imprevisto";
    }
}

void report_file(const BatchJob& job, const fs::path& source, const std::string& error) {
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

}  // namespace

unsigned batch_worker_count(size_t files, unsigned processors) {
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(files, processors)));
}

// Files are loaded, resized and encoded on several threads at once, but each
// output name is chosen, its file written, its error line added and the file
// counted strictly in list order, as one at a time would: a file's name
// depends on the files written before it. At most `workers` files are between
// being taken and being written, and they are taken in list order only while
// their weights, read from their headers, stay within the memory budget.
void batch_convert_job(BatchJob job, unsigned threads) {
    const size_t count = job.paths.size();
    if (count == 0) {
        return;
    }
    const unsigned all_threads = effective_threads(threads);
    const unsigned workers = batch_worker_count(count, all_threads);
    // One worker lets the operations spread over every processor instead.
    const unsigned op_threads = workers > 1 ? 1 : threads;
    // Once the budget leaves workers idle, files pass from worker to worker,
    // and each worker's heap would keep the most it has held, unseen by the
    // budget: from then on what a file freed goes back instead. Workers that
    // all keep busy reuse their own, which is quicker.
    std::optional<HeapReleaseScope> releasing;
    RunNames names(job.paths);
    // Each output folder is listed once for the run, by whoever writes.
    ConversionRun run;
    BatchBudget budget;
    budget.limit =
        job.memory_budget != 0 ? job.memory_budget : batch_memory_budget(physical_memory_bytes());

    std::mutex lock;
    std::condition_variable room;
    std::vector<std::optional<PreparedConversion>> ready(count);
    std::vector<std::optional<uint64_t>> weights(count);
    size_t next_take = 0;
    size_t next_write = 0;
    bool writing = false;

    auto work = [&] {
        std::unique_lock hold(lock);
        while (true) {
            if (next_take >= count) {
                return;
            }
            const size_t i = next_take;
            if (!weights[i]) {
                // Read outside the lock; another worker may weigh it too.
                hold.unlock();
                uint64_t weight = batch_file_weight(job.paths[i], budget.limit, job.resize,
                                                    job.save_options.extension);
                hold.lock();
                weights[i] = weight;
                continue;
            }
            if (i >= next_write + workers || !budget.admits(*weights[i])) {
                room.wait(hold);
                continue;
            }
            ++next_take;
            const uint64_t weight = *weights[i];
            budget.take(weight);
            // When fewer files of this weight than workers fit the budget at
            // once, each resizes on its share of the processors (all of them
            // for a file that fits alone). It need not run alone: lighter
            // files may still be taken beside it, on one processor each.
            const uint64_t fit = budget.limit / std::max<uint64_t>(weight, 1);
            const unsigned file_threads =
                fit < workers ? all_threads / static_cast<unsigned>(std::max<uint64_t>(fit, 1))
                              : op_threads;
            if (workers > 1 && fit < workers && !releasing) {
                releasing.emplace();
            }
            hold.unlock();
            PreparedConversion prepared = prepare_safely(job, job.paths[i], file_threads);
            hold.lock();
            ready[i] = std::move(prepared);
            // Whoever finds the next file in order ready writes it, and the
            // ones after it that are ready too.
            while (!writing && next_write < count && ready[next_write]) {
                writing = true;
                const size_t k = next_write;
                PreparedConversion item = std::move(*ready[k]);
                ready[k].reset();
                const bool release = releasing.has_value();
                hold.unlock();
                report_file(job, item.source, finish_safely(job, item, names, run));
                item = PreparedConversion{};
                if (release) {
                    release_free_heap_memory();
                }
                hold.lock();
                writing = false;
                budget.give_back(*weights[k]);
                ++next_write;
                room.notify_all();
            }
        }
    };
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            // Only the locking itself could throw here; the others go on.
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < workers; ++t) {
        try {
            pool.emplace_back(guarded);
        } catch (...) {
            break;  // fewer threads: this one still works through the list
        }
    }
    guarded();
    for (std::thread& t : pool) {
        t.join();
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
