/*
 * Keeps a shrunk copy of an oversized open image for the window, tagged with the document serial
 * and revision it came from. request_display_copy starts at most one detached job, giving it its
 * own pixels and a stop flag; the job answers over a oneshot channel. poll_display_job, called
 * each frame, takes the answer and drops it if the document moved on, and current_display_copy
 * hands out a copy only while serial and revision still match.
 */
#include "src/app/documento/display_copy.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "src/app/documento/app_state.h"
#include "src/app/documento/jobs.h"
#include "src/ops/area_shrink.h"

namespace pelorin {

namespace {

// Everything the job thread owns: the sender half, a full copy of the image, the side limit and
// the shared stop flag.
struct DisplayCopyJob {
    OneshotSender<RgbaImage> sender;
    RgbaImage image;
    uint32_t max_side = DEFAULT_TEXTURE_MAX_SIDE;
    std::shared_ptr<std::atomic<bool>> stop;
};

void display_copy_job(DisplayCopyJob job) {
    try {
        // A nullopt result drops the sender unsent, which the receiver reads as SenderGone.
        std::optional<RgbaImage> copy = make_display_copy(job.image, job.max_side, job.stop.get());
        job.image = RgbaImage{};  // the big one goes before the small one travels
        if (copy) {
            job.sender.send(std::move(*copy));
        }
    } catch (...) {
        // Ends without a message: nothing is shown for that revision.
    }
}

bool is_current(const AppState& state, uint64_t serial, uint64_t revision) {
    return state.document && serial == state.document_serial &&
           revision == state.document->revision;
}

// Marks the current revision as one that gets no picture, so it is not
// tried again every frame.
void give_up_current(AppState& state) {
    state.display_copy = DisplayCopy{state.document_serial, state.document->revision, {}};
}

}  // namespace

std::pair<uint32_t, uint32_t> display_size(uint32_t width, uint32_t height, uint32_t max_side) {
    // A reported side of 0 counts as 1.
    const uint64_t side = std::max<uint32_t>(max_side, 1);
    uint64_t w = width;
    uint64_t h = height;
    const uint64_t longest = std::max(w, h);
    // An image kept as it is may hold up to four times the pixels a shrunk copy is allowed.
    if (longest <= side && w * h <= DISPLAY_MAX_PIXELS) {
        return {width, height};
    }
    if (longest > side) {
        w = std::max<uint64_t>(1, w * side / longest);
        h = std::max<uint64_t>(1, h * side / longest);
    }
    if (w * h > DISPLAY_COPY_PIXELS) {
        const double k =
            std::sqrt(static_cast<double>(DISPLAY_COPY_PIXELS) / static_cast<double>(w * h));
        w = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(static_cast<double>(w) * k)));
        h = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(static_cast<double>(h) * k)));
        while (w * h > DISPLAY_COPY_PIXELS) {  // rounding may leave a row too many
            (w >= h ? w : h) -= 1;
        }
    }
    return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::optional<RgbaImage> make_display_copy(const RgbaImage& image, uint32_t max_side,
                                           const std::atomic<bool>* stop) {
    auto [w, h] = display_size(image.width, image.height, max_side);
    if (w == image.width && h == image.height) {
        return std::nullopt;
    }
    return shrink_by_area(image, w, h, stop);
}

bool needs_display_copy(const AppState& state) {
    if (!state.document) {
        return false;
    }
    const RgbaImage& image = state.document->image;
    auto [w, h] = display_size(image.width, image.height, state.texture_max_side);
    return w != image.width || h != image.height;
}

const DisplayCopy* current_display_copy(const AppState& state) {
    if (state.display_copy &&
        is_current(state, state.display_copy->document_serial, state.display_copy->revision)) {
        return &*state.display_copy;
    }
    return nullptr;
}

void stop_display_job(AppState& state) {
    // Only raises the flag; display_job stays set until poll_display_job sees the thread end.
    if (state.display_job && state.display_job->stop) {
        state.display_job->stop->store(true);
    }
}

void request_display_copy(AppState& state) {
    if (!needs_display_copy(state) || current_display_copy(state)) {
        return;
    }
    const uint64_t serial = state.document_serial;
    const uint64_t revision = state.document->revision;
    // A job for an older revision keeps the slot until polled, and a later call then starts the
    // new one.
    if (state.display_job) {
        if (state.display_job->document_serial != serial ||
            state.display_job->revision != revision) {
            stop_display_job(state);  // the new one starts once this one has ended
        }
        return;
    }
    DisplayCopyJob job;
    job.max_side = state.texture_max_side;
    job.stop = std::make_shared<std::atomic<bool>>(false);
    // If the job's own copy of the pixels cannot be allocated, this revision is given up.
    try {
        job.image = state.document->image;
    } catch (const std::bad_alloc&) {
        give_up_current(state);
        return;
    }
    auto [sender, receiver] = make_oneshot<RgbaImage>();
    job.sender = std::move(sender);
    state.display_job = DisplayJob{std::move(receiver), job.stop, serial, revision};
    // When no thread can start, the receiver goes with the reset and the revision is given up.
    if (!spawn_detached(
            std::make_unique<PayloadTask<DisplayCopyJob>>(std::move(job), display_copy_job))) {
        state.display_job.reset();
        give_up_current(state);
    }
}

bool poll_display_job(AppState& state) {
    if (!state.display_job) {
        return false;
    }
    std::optional<RgbaImage> message;
    Received got = state.display_job->receiver.try_receive(message);
    if (got == Received::Nothing) {
        return true;
    }
    // Any final answer frees the slot, so request_display_copy can start a job for a newer
    // revision.
    DisplayJob job = std::move(*state.display_job);
    state.display_job.reset();
    if (!is_current(state, job.document_serial, job.revision)) {
        return false;
    }
    if (got == Received::Message) {
        state.display_copy = DisplayCopy{job.document_serial, job.revision, std::move(*message)};
    } else {
        // The job ended without a picture; marking the revision stops a retry every frame.
        give_up_current(state);
    }
    return false;
}

}  // namespace pelorin
