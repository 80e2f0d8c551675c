#pragma once

// Tracing the colour layers on worker threads: centre-line strokes first, then
// one filled shape (or outline stroke) per component of the layer's mask.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/layers/layer_context.h"
#include "trace/src/params/records.h"

namespace trace {

struct LayerItem {
    size_t rank = 0;
    uint16_t label = 0;
};

// Shared by every layer of one trace_layers call.
struct LayerJobContext {
    std::atomic<bool> cancel{false};  // set once, never cleared
    const LayerContext* context = nullptr;
    ProgressCallback progress;
    std::atomic<size_t> done{0};
    size_t total = 0;
    size_t thread_limit = SIZE_MAX;  // cap on the workers of any one map
    // Layers being traced now: a layer's own maps share the workers with
    // them, so that nested maps never start more threads than processors.
    std::atomic<size_t> active{0};
};

// The layer's shapes, or none: cancelled or over the anchor budget (the
// cancel flag tells which).
using LayerResult = std::optional<std::vector<TraceShape>>;

std::vector<LayerResult> trace_layers(size_t requested_threads, const std::vector<LayerItem>& items,
                                      LayerJobContext& job);

LayerResult trace_layer(LayerJobContext& job, const LayerItem& item);

struct PushContext {
    const LayerContext* context = nullptr;
    uint16_t label = 0;
    std::vector<TraceShape>* shapes = nullptr;
    Rgb color{};
};

// Adds the shape unless the trace's anchor budget would be exceeded; once it
// is, every later push on every thread fails.
bool push_shape_within_budget(const PushContext& push, std::vector<geom::Subpath> subpaths,
                              uint64_t pixel_area, ShapeKind kind, const geom::Primitive& primitive,
                              LineCap line_cap, double stroke_width);

}  // namespace trace
