#pragma once

// 4-connected components of a mask kept as the horizontal runs of each row:
// a photo layer's box spans most of the picture, and a number per run is a
// small fraction of the memory and memory traffic of a number per pixel.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trace {

struct MaskRun {
    uint32_t x0 = 0, x1 = 0;  // x1 one past the last pixel
    uint32_t component = 0;
    bool operator==(const MaskRun&) const = default;
};

struct RunComponents {
    // Row y's runs, left to right: runs[row_begin[y] .. row_begin[y + 1]).
    std::vector<size_t> row_begin;
    std::vector<MaskRun> runs;
    std::vector<uint64_t> pixel_counts;  // per component
};

// Components numbered in the row-major order of their first pixel, as
// label_components numbers them. A mask of the wrong length gives no run.
RunComponents label_runs(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height);

// The same for runs found while the mask was written: `found` holds every
// row's runs, left to right, each numbered with its own index, and fewer
// than 2^32 of them. Its components are numbered in place.
void number_run_components(RunComponents& found, uint32_t height);

}  // namespace trace
