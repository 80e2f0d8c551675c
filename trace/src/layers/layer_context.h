#pragma once

// The read-only outcome of colour separation that the tracing stages share,
// and the rule that decides whether a colour is the background to leave out.
// Header-only so that the contour stages can read it without linking layers.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "trace/src/params/params.h"
#include "trace/src/params/records.h"

namespace trace {

struct LabelBox {
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 one past the last column and row
    bool operator==(const LabelBox&) const = default;
};

struct LayerContext {
    LabelMap labels;
    std::vector<Rgb> palette;  // flat colours, then gradient colours
    RgbaImage own_image;       // the pre-filtered copy, when the pre-filter ran
    // The picture as traced: own_image, or the caller's picture (not copied).
    const RgbaImage* image = &own_image;
    TraceParams params;
    FitSettings fit;
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<std::optional<LabelBox>> boxes;  // per label
    std::vector<uint64_t> label_runs;            // per label, its stretches within a row
    std::vector<size_t> ranks;                   // per label: position in the paint order
    std::vector<std::optional<Gradient>> gradients;
    double light_level = 255.0;
    double dark_level = 0.0;
    std::optional<Rgb> skip_rgb;
    mutable std::atomic<uint64_t> anchor_total{0};  // the one field the workers change
    uint64_t max_anchors = 0;
};

// Whether a palette colour is the background to leave out (only consulted
// when the parameters ask to skip a colour).
inline bool skip_rule_skips(const std::optional<Rgb>& skip_rgb, const Rgb& colour) {
    if (skip_rgb) {
        int64_t d = 0;
        for (int c = 0; c < 3; ++c) {
            const int64_t e = int64_t{colour[c]} - int64_t{(*skip_rgb)[c]};
            d += e * e;
        }
        if (d < 901) {
            return true;
        }
        const bool skip_is_white =
            (*skip_rgb)[0] >= 245 && (*skip_rgb)[1] >= 245 && (*skip_rgb)[2] >= 245;
        if (!skip_is_white) {
            return false;
        }
    }
    return colour[0] > 244 && colour[1] > 244 && colour[2] > 244;
}

inline bool skip_rule_skips(const LayerContext& context, const Rgb& colour) {
    return skip_rule_skips(context.skip_rgb, colour);
}

}  // namespace trace
