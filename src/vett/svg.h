#pragma once

// The SVG text of a vectorised document.

#include <cstddef>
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

// Writes the number as svg_number would write its shortest decimal text:
// rounded to two decimals on the exact binary value (exact ties away from
// zero), trailing zeros and point dropped, "-0" as "0". Needs SVG_NUMBER_MAX
// bytes at `at`; returns the end.
inline constexpr size_t SVG_NUMBER_MAX = 400;
char* write_svg_number(double value, char* at);

// Exactly two decimals, exact ties away from zero.
std::string two_decimals(double value);

}  // namespace pelorin
