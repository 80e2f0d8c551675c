#pragma once

// Recognition of fitted closed outlines that are simple figures: circles,
// ellipses, rectangles with sharp or rounded corners and regular polygons.

#include "geom/src/path_types.h"

namespace trace {

// The figure a closed outline most likely is, or kind None. uniform_edges
// (hard edges without anti-aliasing) widens the tolerance by half.
geom::Primitive detect_primitive_shape(const geom::Subpath& outline, bool uniform_edges);

}  // namespace trace
