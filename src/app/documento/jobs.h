#pragma once

// Background jobs: each runs on a detached thread of its own with copies of
// its inputs and answers with exactly one JobResult over a single-use
// channel. The state keeps the receiving end of the latest job only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/app/documento/vector_options.h"
#include "src/base/channel.h"
#include "src/base/result.h"
#include "src/ops/retouch.h"
#include "src/vett/vectorize.h"
#include "trace/src/params/records.h"

namespace pelorin {

struct AppState;

namespace job_result {
struct Vectorized {
    Result<trace::VectorDocument> outcome;
};
struct Edited {
    std::string description;
    Result<RgbaImage> outcome;
};
struct Opened {
    std::string path;  // as the job got it
    Result<RgbaImage> outcome;
    // The picture the window shows when the image is too big to upload whole.
    std::optional<RgbaImage> display;
};
struct Reduced {
    RgbaImage image;
    std::vector<Rgb> palette;  // the colours actually used
    std::string description;
};
}  // namespace job_result

using JobResult = std::variant<job_result::Vectorized, job_result::Edited, job_result::Opened,
                               job_result::Reduced>;
using JobSender = OneshotSender<JobResult>;
using JobReceiver = OneshotReceiver<JobResult>;

struct RunningJob {
    JobReceiver receiver;
    std::string label;  // shown while it runs, e.g. "Apro foto.png…"
    // The document the job works on; its result is only applied to that
    // document. None for opening, whose result is a new document.
    std::optional<uint64_t> document_serial;
    // The revision of the picture the job works on: a result made from a
    // picture since edited, undone or redone would put back what the user
    // just changed (or, for a drawing, be handed off beside another picture).
    std::optional<uint64_t> document_revision;
};

struct StraightenJob {
    JobSender sender;
    RgbaImage image;
    std::string description;
    float angle = 0.0f;  // degrees
    bool expand = false;
};

struct RetouchJob {
    JobSender sender;
    RgbaImage image;
    std::string description;
    Regola regola;
    float sharpen = 0.0f;
    float blur = 0.0f;
    float denoise = 0.0f;
    uint8_t effect = 0;  // 0 to 4
    uint8_t threshold = 128;
};

struct AutoBackgroundJob {
    JobSender sender;
    RgbaImage image;
    std::string description;
    float tolerance = 25.0f;  // 0 to 100
};

struct ReduceColorsJob {
    JobSender sender;
    RgbaImage image;
    uint32_t colours = 6;
    float strength = 40.0f;  // 0 to 100, flat shapes only
    uint32_t min_zone = 20;  // pixels
    bool flat_shapes = false;
};

// The vectoriser's front end, handed in by the launcher.
using VectorizeFunction = Result<trace::VectorDocument> (*)(const RgbaImage&, const VectorOptions&);

struct VectorizeJob {
    JobSender sender;
    RgbaImage image;
    VectorOptions options;
    VectorizeFunction vectorize = nullptr;
};

struct OpenImageJob {
    JobSender sender;
    std::string path;
    uint32_t display_max_side = 0;  // 0: no display copy
};

// The thread every job runs on: no name, a 2 MiB stack, detached at once.
inline constexpr size_t JOB_STACK_SIZE = 2 * 1024 * 1024;

// A task for a detached thread. run() must not throw.
class DetachedTask {
public:
    virtual ~DetachedTask() = default;
    virtual void run() noexcept = 0;
};

// Starts the task on a new detached thread. When the system refuses the
// thread the task is destroyed here, which drops its sender: the receiver
// then reports the job as ended without a message.
bool spawn_detached(std::unique_ptr<DetachedTask> task);

template <class Payload>
class PayloadTask final : public DetachedTask {
public:
    PayloadTask(Payload payload, void (*body)(Payload))
        : payload_(std::move(payload)), body_(body) {}
    void run() noexcept override {
        try {
            body_(std::move(payload_));
        } catch (...) {
            // The body has its own guard; this one only keeps the thread from
            // taking the process down if a move throws.
        }
    }

private:
    Payload payload_;
    void (*body_)(Payload);
};

// Job bodies: compute, send one message, end. Each catches everything it
// throws (out of memory included) and then ends without a message.
void open_image_job(OpenImageJob job);
void straighten_job(StraightenJob job);
void retouch_job(RetouchJob job);
void auto_background_job(AutoBackgroundJob job);
void reduce_colors_job(ReduceColorsJob job);
void vectorize_job(VectorizeJob job);

// Makes `receiver` the running job, replacing (and so silencing) any earlier
// one. `stamp` ties the result to the document open now.
void install_job(AppState& state, std::string label, bool stamp, JobReceiver receiver);

// Starts `body` with `payload` (whose `sender` is filled here) on its own
// thread and makes it the running job.
template <class Payload>
void start_job(AppState& state, std::string label, bool stamp, Payload payload,
               void (*body)(Payload)) {
    auto [sender, receiver] = make_oneshot<JobResult>();
    payload.sender = std::move(sender);
    install_job(state, std::move(label), stamp, std::move(receiver));
    spawn_detached(std::make_unique<PayloadTask<Payload>>(std::move(payload), body));
}

void spawn_open_job(AppState& state, const std::string& path);
// Launchers for the pages; each copies the document image. Without a
// document nothing starts.
void spawn_straighten_job(AppState& state, const std::string& label, const std::string& description,
                          float angle, bool expand);
void spawn_retouch_job(AppState& state, const std::string& label, const std::string& description,
                       const Regola& regola, float sharpen, float blur, float denoise,
                       uint8_t effect, uint8_t threshold);
void spawn_auto_background_job(AppState& state, const std::string& label,
                               const std::string& description, float tolerance);
void spawn_reduce_colors_job(AppState& state, const std::string& label, uint32_t colours,
                             float strength, uint32_t min_zone, bool flat_shapes);
// Traces with the vectoriser's front end unless another function is given.
void spawn_vectorize_job(AppState& state, const std::string& label, const VectorOptions& options,
                         VectorizeFunction vectorize = vectorize_image);

inline constexpr const char* JOB_LOST_TEXT = "Il lavoro si è interrotto.";
inline constexpr const char* JOB_STALE_TEXT =
    "Risultato scartato: nel frattempo l'immagine aperta è cambiata.";

// Per-frame: looks at the running job without waiting and applies its result.
// Returns true while a job is still running.
bool poll_running_job(AppState& state);
void apply_job_result(AppState& state, JobResult result);

}  // namespace pelorin
