#pragma once

// For every shape, the smallest closed fill that encloses it.

#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/params/records.h"

namespace trace {

inline constexpr size_t POSTPASS_SHAPE_LIMIT = 20000;

// One entry per shape. With `painted_order` a parent must come no later than
// the shape in paint order.
std::vector<std::optional<size_t>> postprocess_shapes(const std::vector<TraceShape>& shapes,
                                                      uint32_t width, uint32_t height,
                                                      bool painted_order);

}  // namespace trace
