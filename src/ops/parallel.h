#pragma once

// Splits a range of rows into contiguous bands, one per worker thread. Each
// row's result must depend only on the row, so the output is the same for any
// thread count.

#include <cstdint>
#include <functional>

#include "src/base/result.h"

namespace pelorin {

// `requested` 0 means the machine's processor count (itself at least 1).
unsigned effective_threads(unsigned requested);

// Runs body(begin, end) over [0, rows) on up to `threads` threads (0 = the
// processor count), never with fewer than `min_rows` rows per band. Waits for
// all bands; an exception of a band is re-raised here after every thread ended.
void for_row_bands(uint32_t rows, unsigned threads, uint32_t min_rows,
                   const std::function<void(uint32_t, uint32_t)>& body);

// Variants of the threaded operations with an explicit thread count (0 = the
// processor count); the public forms use the processor count.
RgbaImage resize_image_threads(const RgbaImage& image, uint32_t width, uint32_t height,
                               unsigned threads);
RgbaImage rotate_by_angle_threads(const RgbaImage& image, bool expand, float degrees,
                                  unsigned threads);

}  // namespace pelorin
