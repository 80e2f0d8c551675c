#pragma once

// The picture the window shows of an open image too big to upload whole: a
// shrunk copy made off the main thread, by the open job for a file just read
// and by a job of its own after every other change of the image.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "src/base/channel.h"
#include "src/base/result.h"

namespace pelorin {

struct AppState;

// Pictures up to this many pixels (256 MiB) are shown as they are; larger
// ones through a copy of at most DISPLAY_COPY_PIXELS (64 MiB), since
// uploading them (and their mipmaps) would stall the window for seconds.
inline constexpr uint64_t DISPLAY_MAX_PIXELS = uint64_t{8192} * 8192;
inline constexpr uint64_t DISPLAY_COPY_PIXELS = uint64_t{4096} * 4096;
// Until the window tells its own, a side every GL driver of our age takes.
inline constexpr uint32_t DEFAULT_TEXTURE_MAX_SIDE = 8192;

// Size the window shows an image of w × h at: the same when it fits the
// texture side and DISPLAY_MAX_PIXELS, else scaled down in proportion to fit
// the side and DISPLAY_COPY_PIXELS.
std::pair<uint32_t, uint32_t> display_size(uint32_t width, uint32_t height, uint32_t max_side);

// The shrunk picture of one revision of one document. An empty image means
// no copy could be made (out of memory): nothing is shown for that revision.
struct DisplayCopy {
    uint64_t document_serial = 0;
    uint64_t revision = 0;
    RgbaImage image;
};

struct DisplayJob {
    OneshotReceiver<RgbaImage> receiver;
    std::shared_ptr<std::atomic<bool>> stop;
    uint64_t document_serial = 0;
    uint64_t revision = 0;
};

// The display copy of `image` within `max_side`, or none when the image is
// shown as it is (or `stop` turned true).
std::optional<RgbaImage> make_display_copy(const RgbaImage& image, uint32_t max_side,
                                           const std::atomic<bool>* stop = nullptr);

// True when the open document's current revision has to be shown through a
// display copy (with the texture side last reported by the window).
bool needs_display_copy(const AppState& state);

// Starts the job for the open document's current revision unless its copy
// is ready or coming. A job for an older revision is told to stop first, and
// the new one starts once it has ended: one copy of a big image at a time.
void request_display_copy(AppState& state);

// Per-frame: takes the job's picture without waiting. True while it runs.
bool poll_display_job(AppState& state);

// The ready copy for the open document's current revision, if any.
const DisplayCopy* current_display_copy(const AppState& state);

// Tells a running job to stop; its thread ends on its own.
void stop_display_job(AppState& state);

}  // namespace pelorin
