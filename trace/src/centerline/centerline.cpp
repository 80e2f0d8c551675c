/*
 * Finds every 8-connected component of one label, cuts each into a mask framed by one background
 * pixel, drops it when its distance map shows it is thicker than `stroke_limit`, and hands the
 * rest to `centerline_strokes`. `trace_centerlines` scans seeds in row-major order and shares one
 * `visited` array with `collect_component`, so each pixel is gathered into exactly one component.
 * `component_stroke` builds the mask and makes the thickness test. Pixels are marked in `covered`
 * only for components that produced a stroke. A running budget on total mask area can end the scan
 * early.
 */
#include "trace/src/centerline/centerline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "trace/src/centerline/component_mask.h"

namespace trace {

namespace {

// Flood-fill order of the neighbours.
constexpr int64_t FILL_DX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int64_t FILL_DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// Smallest work budget, in mask pixels, of one layer.
constexpr uint64_t MIN_WORK_BUDGET = 4'194'304;

// Collects the 8-connected component of `seed` (already marked visited).
void collect_component(const LabelMap& labels, uint16_t label, int64_t w, int64_t h, uint32_t seed,
                       std::vector<uint8_t>& visited, std::vector<uint32_t>& stack,
                       std::vector<uint32_t>& pixels) {
    // The scratch vectors are reused across components, so both are emptied first; the caller must
    // have marked `seed` visited, since neighbours are marked when pushed.
    pixels.clear();
    stack.clear();
    stack.push_back(seed);
    while (!stack.empty()) {
        const uint32_t p = stack.back();
        stack.pop_back();
        // Each pixel is recorded when popped; because it was marked before being pushed, no pixel
        // can appear twice in `pixels`.
        pixels.push_back(p);
        const int64_t x = p % w;
        const int64_t y = p / w;
        for (int k = 0; k < 8; ++k) {
            const int64_t nx = x + FILL_DX[k];
            const int64_t ny = y + FILL_DY[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                continue;
            }
            // Fits in 32 bits because the caller limits the image to 2^26 pixels.
            const auto q = static_cast<uint32_t>(ny * w + nx);
            if (visited[q] == 0 && labels[q] == label) {
                visited[q] = 1;
                stack.push_back(q);
            }
        }
    }
}

// Mask, thickness test and stroke of one component; none when it is too
// thick or yields no stroke.
std::optional<CenterlineStroke> component_stroke(const std::vector<uint32_t>& pixels, int64_t w,
                                                 int64_t min_x, int64_t min_y, uint64_t mask_w,
                                                 uint64_t mask_h, const geom::RgbaImage& image,
                                                 double stroke_limit, const StrokeColour& colour,
                                                 const FitSettings& settings) {
    ComponentMask mask;
    mask.width = mask_w;
    mask.height = mask_h;
    // The origin sits one pixel left of and above the bounding box. Example: x from 5 to 7 gives
    // origin 4 and width 5, so component columns land at mask 1..3 and columns 0 and 4 stay
    // background.
    mask.origin_x = min_x - 1;
    mask.origin_y = min_y - 1;
    mask.bytes.assign(mask_w * mask_h, 0);
    for (uint32_t p : pixels) {
        const int64_t x = p % w - mask.origin_x;
        const int64_t y = p / w - mask.origin_y;
        mask.bytes[static_cast<uint64_t>(y) * mask_w + static_cast<uint64_t>(x)] = 1;
    }
    const std::optional<DistanceMap> distance =
        squared_distance_transform(mask.bytes, mask.width, mask.height);
    if (!distance) {
        return std::nullopt;
    }
    // Never empty here: the caller's masks are at least 3 × 3, and the distance map has one entry
    // per mask pixel.
    const float largest = *std::max_element(distance->begin(), distance->end());
    // The largest squared distance gives the deepest pixel's distance d to the background, and 2d
    // − 1 estimates the full width. Example: a horizontal bar 3 pixels tall has d = 2 on its
    // middle row, so width 3; it is rejected only if 3 exceeds `stroke_limit`.
    if (2.0 * std::sqrt(static_cast<double>(largest)) - 1.0 > stroke_limit) {
        return std::nullopt;  // too thick: a filled shape
    }
    return centerline_strokes(std::move(mask), *distance, pixels.size(), image, stroke_limit,
                              colour, settings);
}

}  // namespace

CenterlineResult trace_centerlines(const LabelMap& labels, uint32_t width, uint32_t height,
                                   uint16_t label, double stroke_limit,
                                   const geom::RgbaImage& image, const StrokeColour& colour,
                                   const FitSettings& settings) {
    CenterlineResult result;
    const uint64_t n = uint64_t{width} * height;
    // On mismatched or out-of-range sizes `covered` stays empty, which readers treat as nothing
    // covered.
    if (n == 0 || n > MAX_CENTERLINE_PIXELS || n != labels.size()) {
        return result;
    }
    // Sized before the parameter checks, so a bad limit or colour still returns a full-length,
    // all-zero `covered`.
    result.covered.assign(n, 0);
    if (!std::isfinite(stroke_limit) || !(stroke_limit > 0.0) || !std::isfinite(colour[0]) ||
        !std::isfinite(colour[1]) || !std::isfinite(colour[2])) {
        return result;
    }
    std::vector<uint8_t> visited(n, 0);
    // Caps the mask pixels one layer may cost, so many sparse components
    // cannot make the tracer quadratic.
    uint64_t budget = std::max(8 * n, MIN_WORK_BUDGET);

    const int64_t w = width;
    const int64_t h = height;
    std::vector<uint32_t> stack;
    std::vector<uint32_t> pixels;
    // Row-major seeds mean strokes come out in the order of each component's first pixel in
    // row-major order.
    for (uint64_t seed = 0; seed < n; ++seed) {
        if (labels[seed] != label || visited[seed] != 0) {
            continue;
        }
        visited[seed] = 1;
        collect_component(labels, label, w, h, static_cast<uint32_t>(seed), visited, stack, pixels);

        int64_t min_x = w, min_y = h, max_x = -1, max_y = -1;
        for (uint32_t p : pixels) {
            const int64_t x = p % w;
            const int64_t y = p / w;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
        // Span plus one, plus the two frame pixels.
        const auto mask_w = static_cast<uint64_t>(max_x - min_x + 3);
        const auto mask_h = static_cast<uint64_t>(max_y - min_y + 3);
        const uint64_t mask_area = mask_w * mask_h;
        // Checked before subtracting: the unsigned budget must not wrap round.
        if (budget < mask_area) {
            // Stops the whole scan, not just this component: every later component, however small,
            // is left untraced and uncovered.
            break;
        }
        budget -= mask_area;

        std::optional<CenterlineStroke> stroke;
        // Only `std::bad_alloc` is caught; any other exception leaves this function.
        try {
            stroke = component_stroke(pixels, w, min_x, min_y, mask_w, mask_h, image, stroke_limit,
                                      colour, settings);
        } catch (const std::bad_alloc&) {
            // A component too large for the memory at hand stays with the filling.
        }
        if (!stroke) {
            continue;
        }
        // Every pixel of the component is marked, not only its skeleton, so the whole thin shape
        // leaves the filling.
        for (uint32_t p : pixels) {
            result.covered[p] = 1;
        }
        result.strokes.push_back(std::move(*stroke));
    }
    return result;
}

}  // namespace trace
