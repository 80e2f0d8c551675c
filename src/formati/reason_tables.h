#pragma once

// The codec libraries' English error texts with their Italian, one table a
// library. In the English, "{}" stands for a value the library fills in;
// the Italian takes the values back in order with "{}", or by place with
// "{1}" to "{9}" where the sentence needs another order.

#include <span>

namespace pelorin {

struct Reason {
    const char* english;
    const char* italian;
};

std::span<const Reason> jpeg_reasons();
std::span<const Reason> gif_stb_reasons();
std::span<const Reason> png_reasons();
std::span<const Reason> tiff_reasons();

}  // namespace pelorin
