#pragma once

// Linear colour gradients: evaluation, detection of smoothly shaded areas, and
// the labels and representative colours the gradient areas get in the trace.

#include <array>
#include <cstdint>
#include <vector>

#include "trace/src/params/records.h"

namespace trace {

using GradientRgb = std::array<double, 3>;

// Colour at point p, not rounded. Beyond the last stop the line through the
// last two stops is extended without clamping.
GradientRgb gradient_color_at(const Gradient& gradient, Point p);

struct GradientMap {
    std::vector<int32_t> pixel_gradient;  // per pixel, −1 for none
    std::vector<Gradient> gradients;      // at most MAX_GRADIENTS
};

inline constexpr size_t MAX_GRADIENTS = 1000;

GradientMap detect_gradients(const RgbaImage& image);

// Settles the pixels next to gradient areas: a pixel joins the gradient or
// takes the label of the flat colour two pixels beyond it.
void merge_gradient_labels(const RgbaImage& image, std::vector<int32_t>& pixel_gradient,
                           const std::vector<Gradient>& gradients, size_t gradient_count,
                           LabelMap& labels);

// Appends each gradient's colour at its axis midpoint to the palette.
void gradient_colors(std::vector<Rgb>& palette, const std::vector<Gradient>& gradients);

// Byte from a 0–255 value: half away from zero, clamped; NaN gives 0.
uint8_t gradient_byte(double v);

}  // namespace trace
