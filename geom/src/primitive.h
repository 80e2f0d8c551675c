#pragma once

#include <vector>

#include "geom/src/path_types.h"

namespace geom {

// The subpaths of a recognised figure, rotated about its centre; empty for
// kind none, an unknown kind or non-finite parameters.
std::vector<Subpath> primitive_to_path(const Primitive& shape);

}  // namespace geom
