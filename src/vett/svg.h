#pragma once

// The SVG text of a vectorised document.

#include <string>

#include "trace/src/params/records.h"

namespace pelorin {

// width_mm > 0 (and finite) writes the size in millimetres, else in pixels.
// Geometry that is not finite is left out.
std::string write_svg(const trace::VectorDocument& document, double width_mm);

// Appends the number token shortened to at most two decimals (exact ties
// rounded away from zero) and empties the token; a token that is not a number
// is copied unchanged.
void svg_number(std::string& token, std::string& out);

// Exactly two decimals, exact ties away from zero.
std::string two_decimals(double value);

}  // namespace pelorin
