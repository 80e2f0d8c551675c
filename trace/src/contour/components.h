#pragma once

// 4-connected components of a two-valued layer mask and their outlines along
// the pixel edges: one outer contour and the holes of every component.

#include <cstdint>
#include <vector>

#include "trace/src/contour/component_runs.h"
#include "trace/src/contour/contour_types.h"

namespace trace {

inline constexpr uint32_t NO_COMPONENT = 0xFFFFFFFF;

struct ComponentLabels {
    std::vector<uint32_t> component_of;  // per pixel; NO_COMPONENT outside the mask
    std::vector<uint64_t> pixel_counts;  // per component
};

struct ComponentOutline {
    Contour outer;               // doubled_area > 0
    std::vector<Contour> holes;  // doubled_area <= 0, in the order found
    uint64_t pixel_count = 0;
};

// Components numbered in the row-major order of their first pixel. A mask of
// the wrong length gives no component.
ComponentLabels label_components(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height);

// Outlines ordered by component number; none when the mask length is not
// width × height.
std::vector<ComponentOutline> trace_contours(const std::vector<uint8_t>& mask, uint32_t width,
                                             uint32_t height);
// The same with the mask's components already numbered as label_components
// numbers them (labels of another mask give nonsense).
std::vector<ComponentOutline> trace_contours(const std::vector<uint8_t>& mask, uint32_t width,
                                             uint32_t height, const ComponentLabels& labels);
// The same with the components given as runs of this mask.
std::vector<ComponentOutline> trace_contours(const std::vector<uint8_t>& mask, uint32_t width,
                                             uint32_t height, const RunComponents& components);
// The same without a mask: inside are the pixels of the width × height box at
// `labels` (rows `stride` apart) whose label has `member[label]` set (an entry
// for every label), and `components` are their runs. None when the box or
// the table is unusable.
std::vector<ComponentOutline> trace_contours(const uint16_t* labels, size_t stride,
                                             const std::vector<uint8_t>& member, uint32_t width,
                                             uint32_t height, const RunComponents& components);

}  // namespace trace
