#pragma once

// A layer's mask over its box, written from the label map a run of labels at
// a time, and its 4-connected components by runs.

#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/contour/component_runs.h"
#include "trace/src/layers/layer_context.h"

namespace trace {

// The mask, and the runs of each row when they were noted while it was
// written (each numbered with its own index, components not yet joined).
struct LayerMask {
    std::vector<uint8_t> pixels;
    std::optional<RunComponents> runs;
};

// 1 where `member[label]` is 1 and `covered` (per picture pixel, empty for
// none) is not set; labels outside the map count as NO_LABEL. `member` has an
// entry for every label up to NO_LABEL. Unless `pixels_needed`, the pixels
// are left out (empty) where the runs are noted: the label map and the runs
// tell the same.
LayerMask layer_mask(const LayerContext& ctx, const LabelBox& box,
                     const std::vector<uint8_t>& member, const std::vector<uint8_t>& covered,
                     bool pixels_needed = true);

// The mask's components as label_runs numbers them; from the noted runs when
// there are any.
RunComponents mask_components(LayerMask& mask, uint32_t width, uint32_t height);

}  // namespace trace
