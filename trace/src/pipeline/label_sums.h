#pragma once

// Per label its pixel count, runs and bounding box, and the lumas of the pixels
// labelled 0 and 1, in one sweep of the label map on the workers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/layers/layer_context.h"
#include "trace/src/params/records.h"
#include "trace/src/quantize/cut_edge.h"
#include "trace/src/quantize/denoise.h"

namespace trace {

struct LabelSums {
    std::vector<uint64_t> counts;  // per label below the palette size
    std::vector<uint64_t> runs;    // per label, its stretches within a row
    std::vector<uint64_t> x0, y0, x1, y1;
    std::array<uint64_t, 256> light{};  // lumas of the pixels labelled 0
    std::array<uint64_t, 256> dark{};   // and of those labelled 1

    explicit LabelSums(size_t palette_size);
    // Counts and histograms add up and boxes take the least and greatest,
    // the same in any order.
    void add(const LabelSums& other);
};

// Rows of `width` labels, the picture giving the lumas; the same on any
// number of workers. Without `levels` the picture is not read and light and
// dark stay empty.
LabelSums sum_labels(const LabelMap& labels, const RgbaImage& image, uint64_t width,
                     size_t palette_size, size_t threads, bool levels = true);

// Levels counted before speck removal brought up to date: each relabelled
// pixel's luma moves from the level of its old label to that of its new one.
void move_levels(LumaLevels& levels, const RgbaImage& image,
                 const std::vector<Relabelled>& relabelled);

// Per label its box, none for a label without pixels.
std::vector<std::optional<LabelBox>> label_boxes(const LabelSums& sums);

}  // namespace trace
