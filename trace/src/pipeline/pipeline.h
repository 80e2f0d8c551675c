#pragma once

// The vectoriser's entry: pre-filter, gradients, colour separation, clean-up,
// layer order, layer tracing on worker threads and the optional post-pass.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "geom/src/rgba_image.h"
#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace trace {

// The progress callback is asked (0, 0) between the stages, (0, layers)
// before the layers and (finished, layers) after each one; a false answer
// ends the trace with Cancelled. An image with a zero side or a buffer of the
// wrong length gives the empty result without any call.
TraceOutcome trace_image(const RgbaImage& image, const TraceParams& params, uint64_t max_anchors,
                         const ProgressCallback& progress);

// The same with at most `thread_limit` workers in any one parallel stage; the
// result does not depend on it.
TraceOutcome trace_image_with_threads(const RgbaImage& image, const TraceParams& params,
                                      uint64_t max_anchors, const ProgressCallback& progress,
                                      size_t thread_limit);

// Worker threads for the layers: about 1 GiB of box-sized layer memory (6
// bytes a box pixel) shared among them. `largest_box_area` is none without
// any layer.
size_t layer_thread_request(std::optional<uint64_t> largest_box_area);

}  // namespace trace
