#pragma once

// Speck removal: 4-connected regions of one label smaller than a minimum size
// are merged into the neighbouring label they share the longest border with.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/src/params/records.h"

namespace trace {

// `protected_labels[label]` keeps specks of 4 pixels or more of that label;
// labels past the end of the list are unprotected. Unusable sizes (zero side,
// min_size below 2, a map of another length) leave the map unchanged.
// The regions are found on up to `threads` workers; the result is the same
// on any number.
void denoise_labels(LabelMap& labels, size_t width, size_t height, uint32_t min_size,
                    const std::vector<bool>& protected_labels, size_t threads = 1);

// A stretch of pixels [begin, end) within one row that speck removal gave
// label `to` in place of `from`.
struct Relabelled {
    size_t begin = 0;
    size_t end = 0;
    uint16_t from = 0;
    uint16_t to = 0;
    bool operator==(const Relabelled&) const = default;
};

// The same, telling the stretches it relabelled, in scan order.
std::vector<Relabelled> denoise_labels_telling(LabelMap& labels, size_t width, size_t height,
                                               uint32_t min_size,
                                               const std::vector<bool>& protected_labels,
                                               size_t threads = 1);

}  // namespace trace
