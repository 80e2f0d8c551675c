/*
 * Runs the document's background jobs and brings their results back to the main thread. Each
 * `spawn_*` launcher copies the current image into a payload and hands it to `start_job`.
 * `start_job` creates a oneshot channel, records the receiving end through `install_job`, and runs
 * the body on a detached pthread via `spawn_detached`. Every body computes, sends at most one
 * `job_result` and swallows any exception. `poll_running_job`, called once per frame, takes the
 * message when it arrives and drops it if the document serial or revision stamped at launch no
 * longer matches. Otherwise it passes the message to `apply_job_result`, which pushes edits into
 * history, installs opened files or stores the vector drawing.
 */
#include "src/app/documento/jobs.h"

#include <pthread.h>

#include <new>
#include <set>

#include "src/app/documento/app_state.h"
#include "src/base/count_text.h"
#include "src/base/path_text.h"
#include "src/formati/formati.h"
#include "src/ops/colors.h"
#include "src/ops/geometry.h"
#include "src/ops/retouch.h"

namespace pelorin {

namespace {

void* run_task(void* raw) {
    // This takes back ownership of the task that `spawn_detached` released, so the task and its
    // sender are destroyed when `run` returns.
    std::unique_ptr<DetachedTask> task(static_cast<DetachedTask*>(raw));
    task->run();
    return nullptr;
}

std::string parent_text(const std::string& path) {
    // Returns the parent folder as text, or an empty string when the path is a bare file name.
    return path_to_text(path_from_text(path).parent_path());
}

}  // namespace

bool spawn_detached(std::unique_ptr<DetachedTask> task) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    // Because of `&&`, detaching is not attempted when setting the stack size fails.
    bool ok = pthread_attr_setstacksize(&attr, JOB_STACK_SIZE) == 0 &&
              pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
    if (ok) {
        pthread_t thread;
        ok = pthread_create(&thread, &attr, run_task, task.get()) == 0;
        if (ok) {
            // Ownership is released only after `pthread_create` succeeds. On failure the
            // `unique_ptr` destroys the task on return, which drops its sender.
            task.release();  // the thread owns it now
        }
    }
    // The attribute object is destroyed on every path once `pthread_attr_init` has succeeded.
    pthread_attr_destroy(&attr);
    return ok;
}

void open_image_job(OpenImageJob job) {
    // Any exception ends the job without a message; the sender is destroyed with the job, and the
    // receiver reports that as the sender gone.
    try {
        Result<RgbaImage> loaded = load_image_file(path_from_text(job.path));
        std::optional<RgbaImage> display;
        // A display copy is made only for a successful load when the caller asked for one (nonzero
        // maximum side).
        if (loaded && job.display_max_side != 0) {
            try {
                display = make_display_copy(loaded.value(), job.display_max_side);
            } catch (const std::bad_alloc&) {
                // the picture still arrives; the window makes its copy later
            }
        }
        // The path is echoed back so the main thread can name the file and, if needed, park the
        // open as a pending action.
        job.sender.send(job_result::Opened{job.path, std::move(loaded), std::move(display)});
    } catch (...) {
    }
}

void straighten_job(StraightenJob job) {
    try {
        // `job.image` is the copy taken at launch, so edits made meanwhile do not touch this
        // input.
        RgbaImage out = rotate_by_angle(job.image, job.expand, job.angle);
        job.sender.send(job_result::Edited{job.description, std::move(out)});
    } catch (...) {
    }
}

void retouch_job(RetouchJob job) {
    try {
        RgbaImage out = apply_retouch(job.image, job.regola, job.effect, job.threshold, job.sharpen,
                                      job.blur, job.denoise);
        job.sender.send(job_result::Edited{job.description, std::move(out)});
    } catch (...) {
    }
}

void auto_background_job(AutoBackgroundJob job) {
    try {
        RgbaImage out = remove_background(job.image, job.tolerance);
        job.sender.send(job_result::Edited{job.description, std::move(out)});
    } catch (...) {
    }
}

void vectorize_job(VectorizeJob job) {
    try {
        // A null function pointer falls back to the built-in `vectorize_image`.
        Result<trace::VectorDocument> outcome = job.vectorize
                                                    ? job.vectorize(job.image, job.options)
                                                    : vectorize_image(job.image, job.options);
        job.sender.send(job_result::Vectorized{std::move(outcome)});
    } catch (...) {
    }
}

void install_job(AppState& state, std::string label, bool stamp, JobReceiver receiver) {
    RunningJob job;
    job.receiver = std::move(receiver);
    job.label = std::move(label);
    // Open jobs pass `stamp` as false, so their result is not tied to any document; the revision
    // is stamped only when a document exists.
    if (stamp) {
        job.document_serial = state.document_serial;
        if (state.document) {
            job.document_revision = state.document->revision;
        }
    }
    // Replacing `running_job` drops the earlier receiver. That thread keeps running, but its
    // result is never read.
    state.running_job = std::move(job);
}

void spawn_open_job(AppState& state, const std::string& path) {
    std::string label = "Apro " + file_stem_string(path_from_text(path)) + "…";
    // An open is not stamped, and its display copy is limited to the largest texture side the
    // window supports.
    start_job(state, std::move(label), false, OpenImageJob{{}, path, state.texture_max_side},
              open_image_job);
}

void spawn_straighten_job(AppState& state, const std::string& label, const std::string& description,
                          float angle, bool expand) {
    if (!state.document) {
        return;
    }
    start_job(state, label, true,
              StraightenJob{{}, state.document->image, description, angle, expand}, straighten_job);
}

void spawn_retouch_job(AppState& state, const std::string& label, const std::string& description,
                       const Regola& regola, float sharpen, float blur, float denoise,
                       uint8_t effect, uint8_t threshold) {
    if (!state.document) {
        return;
    }
    start_job(state, label, true,
              RetouchJob{{},
                         state.document->image,
                         description,
                         regola,
                         sharpen,
                         blur,
                         denoise,
                         effect,
                         threshold},
              retouch_job);
}

void spawn_auto_background_job(AppState& state, const std::string& label,
                               const std::string& description, float tolerance) {
    if (!state.document) {
        return;
    }
    start_job(state, label, true,
              AutoBackgroundJob{{}, state.document->image, description, tolerance},
              auto_background_job);
}

void spawn_vectorize_job(AppState& state, const std::string& label, const VectorOptions& options,
                         VectorizeFunction vectorize) {
    if (!state.document) {
        return;
    }
    start_job(state, label, true, VectorizeJob{{}, state.document->image, options, vectorize},
              vectorize_job);
}

bool poll_running_job(AppState& state) {
    if (!state.running_job) {
        return false;
    }
    std::optional<JobResult> message;
    Received got = state.running_job->receiver.try_receive(message);
    if (got == Received::Nothing) {
        return true;
    }
    // The stamps are read before the reset below destroys `running_job`.
    std::optional<uint64_t> serial = state.running_job->document_serial;
    std::optional<uint64_t> revision = state.running_job->document_revision;
    // The job is finished whatever the outcome, so it is cleared before its result is applied.
    state.running_job.reset();
    if (got == Received::SenderGone) {
        state.error_text = JOB_LOST_TEXT;
        return false;
    }
    // A result computed from a picture that is no longer the open one must
    // not land on whatever is open now.
    if ((serial && (!state.document || *serial != state.document_serial)) ||
        (revision && (!state.document || *revision != state.document->revision))) {
        state.status_text = JOB_STALE_TEXT;
        return false;
    }
    apply_job_result(state, std::move(*message));
    return false;
}

void apply_job_result(AppState& state, JobResult result) {
    if (auto* v = std::get_if<job_result::Vectorized>(&result)) {
        // A failed result only shows its error; nothing else in the state changes.
        if (!v->outcome) {
            state.error_text = v->outcome.error();
            return;
        }
        const trace::VectorDocument& doc = v->outcome.value();
        // Distinct colours are counted through the set, while anchors are summed over every
        // subpath of every shape.
        std::set<Rgb> colours;
        uint64_t anchors = 0;
        for (const trace::TraceShape& shape : doc.shapes) {
            colours.insert(shape.color);
            for (const auto& sub : shape.subpaths) {
                anchors += sub.anchors.size();
            }
        }
        state.status_text = "Fatto: " + count_text(doc.shapes.size(), "forma", "forme") + ", " +
                            count_text(colours.size(), "colore", "colori") + ", " +
                            count_text(anchors, "punto", "punti") +
                            ". Ora puoi salvare l'SVG o mandarlo a Nodaria.";
        // The new drawing replaces the old one, and its texture is dropped so it is built again
        // from this drawing.
        state.vector_result =
            std::make_shared<const trace::VectorDocument>(std::move(v->outcome.value()));
        state.vector_texture.reset();
        if (state.vector_view == 0) {
            state.vector_view = 1;
        }
    } else if (auto* e = std::get_if<job_result::Edited>(&result)) {
        if (!e->outcome) {
            state.error_text = e->outcome.error();
            return;
        }
        // `push_history` records the old image for undo, clears redo, bumps the revision and drops
        // derived pictures.
        push_history(state, std::move(e->outcome.value()), e->description);
    } else if (auto* o = std::get_if<job_result::Opened>(&result)) {
        if (!o->outcome) {
            state.error_text = o->outcome.error();
            return;
        }
        // Edits made while the file was being read must not vanish unasked.
        if (state.document && state.document->modified) {
            state.pending_action = document_action::Open{o->path};
            return;
        }
        std::string parent = parent_text(o->path);
        // The last folder opened from is remembered; an empty parent is stored as no folder.
        state.settings.ultima_cartella =
            parent.empty() ? std::nullopt
                           : std::optional<std::filesystem::path>(path_from_text(parent));
        save_settings(state.settings);
        const RgbaImage& image = o->outcome.value();
        state.status_text = "Aperta: " + o->path + "  (" + std::to_string(image.width) + " × " +
                            std::to_string(image.height) + " px)";
        set_document(state, new_document(std::move(o->outcome.value()), path_from_text(o->path)));
        if (o->display) {
            // This must come after `set_document`, which clears `display_copy` and bumps the
            // serial that the copy records.
            state.display_copy = DisplayCopy{state.document_serial, state.document->revision,
                                             std::move(*o->display)};
        }
        // Pages that do not work on an image switch to Modifica; image pages stay where they are.
        if (state.page == Page::Apri || state.page == Page::Converti ||
            state.page == Page::Impostazioni || state.page == Page::Info) {
            state.page = Page::Modifica;
        }
    } else if (auto* r = std::get_if<job_result::Reduced>(&result)) {
        // `push_history` clears `used_colors`, so the palette is assigned only after it.
        push_history(state, std::move(r->image), r->description);
        state.used_colors = std::move(r->palette);
    }
}

}  // namespace pelorin
