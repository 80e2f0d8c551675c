#pragma once

// Explicit-stack flood over the pixels of an image. A pixel is marked when it is
// queued, so the stack never holds more entries than the image has pixels.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

// visit(index) answers whether the flood spreads on from that pixel; the four
// neighbours inside the image are then queued left, up, right, down. Seeds are
// pixel indices y × width + x inside the image.
template <class Index, class Visit>
void flood_pixels(uint32_t width, uint32_t height, const std::vector<Index>& seeds, Visit visit) {
    std::vector<uint8_t> marked(size_t{width} * height, 0);
    std::vector<Index> stack;
    stack.reserve(seeds.size());
    auto push = [&](Index i) {
        if (!marked[i]) {
            marked[i] = 1;
            stack.push_back(i);
        }
    };
    // Which pixels a flood reaches does not depend on the visiting order, since
    // visit() looks at source pixels only.
    for (Index seed : seeds) {
        push(seed);
    }
    while (!stack.empty()) {
        const Index i = stack.back();
        stack.pop_back();
        if (!visit(i)) {
            continue;
        }
        const uint32_t y = static_cast<uint32_t>(i / width);
        const uint32_t x = static_cast<uint32_t>(i - Index{y} * width);
        if (x > 0) {
            push(i - 1);
        }
        if (y > 0) {
            push(i - width);
        }
        if (x + 1 < width) {
            push(i + 1);
        }
        if (y + 1 < height) {
            push(i + width);
        }
    }
}

}  // namespace pelorin
