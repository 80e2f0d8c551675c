#pragma once

// Smooth supersampled coverage fields, the per-sample winning colour, and the
// outlines of each colour's territory.

#include <cstdint>
#include <vector>

#include "trace/src/logo/unmix.h"

namespace trace {

inline constexpr uint32_t FIELD_PADDING = 3;  // cells of transparency around the grid

// One plane surrounded by 3 cells of `border`.
Plane padded_plane(const Plane& plane, uint32_t width, uint32_t height, float border);
// Each plane surrounded by 3 cells: 1.0 in the transparency plane, 0.0 elsewhere.
std::vector<Plane> padded_planes(const std::vector<Plane>& planes, uint32_t width, uint32_t height,
                                 size_t transparency);

// Cubic B-spline interpolation of a padded plane, F samples per cell side.
struct Field {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> values;
};
Field coverage_field(const Plane& padded, uint32_t pw, uint32_t ph, uint32_t factor);

// The same, reusing the caller's buffers: large fields are made many times per trace.
struct FieldScratch {
    std::vector<double> coefficients;
    std::vector<double> rows;
};
void coverage_field_into(const Plane& padded, uint32_t pw, uint32_t ph, uint32_t factor, Field& out,
                         FieldScratch& scratch);

// coverage_field_into(padded_plane(plane, width, height, border), …) without
// the padded copy: the same values.
void padded_field_into(const Plane& plane, uint32_t width, uint32_t height, float border,
                       uint32_t factor, Field& out, FieldScratch& scratch);

// Best and second-best field value of every sample and the plane that holds the best.
struct Winners {
    std::vector<float> best;
    std::vector<float> second;
    std::vector<uint8_t> label;
};
Winners empty_winners(size_t samples);
void add_to_winners(Winners& winners, const Field& field, uint8_t plane);

// Positive inside the plane's territory, by how much it leads; 0 or less outside.
std::vector<float> plane_margin(const Field& field, const Winners& winners, uint8_t plane);

// The fields of all planes at once, samples [begin, end): the first `traced`
// fields are overwritten with their plane_margin, the winners being decided
// over all fields on the fly, so no winner record is stored and disjoint
// ranges can run on different threads. Every field has the same size.
void margins_in_place(std::vector<Field>& fields, size_t traced, size_t begin, size_t end);

struct FieldPoint {
    double x = 0.0;
    double y = 0.0;
};
using Outline = std::vector<FieldPoint>;

// Closed level-0 outlines of the margin, in field-sample coordinates; an
// outline around an inside region runs anticlockwise on screen.
std::vector<Outline> region_outlines(const std::vector<float>& margin, uint32_t width,
                                     uint32_t height);

}  // namespace trace
