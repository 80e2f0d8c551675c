#pragma once

// One connected component cut out of a label map, its squared distance map
// and the thinning that reduces it to a one-pixel skeleton.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trace {

// The component's bounding box grown by one background pixel on every side,
// so every set pixel has all eight neighbours inside the mask.
struct ComponentMask {
    std::vector<uint8_t> bytes;  // width × height, row-major, 1 = set
    uint64_t width = 0;
    uint64_t height = 0;
    int64_t origin_x = 0;  // image position of mask pixel (0, 0)
    int64_t origin_y = 0;
};

// Squared Euclidean distance (pixels²) of every mask pixel to the nearest
// background pixel; 0 on background.
using DistanceMap = std::vector<float>;

// Largest interior area a mask may have (2^26 pixels).
inline constexpr uint64_t MAX_MASK_INTERIOR = 67'108'864;

// Neighbour order of the whole centre-line module: N, NE, E, SE, S, SW, W, NW.
inline constexpr int64_t NEIGHBOUR_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int64_t NEIGHBOUR_DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

struct EnvelopeEntry {
    uint64_t q = 0;
    double boundary = 0.0;
};

// Lower envelope of the parabolas (x − q)² + f[q], sampled at every position.
// `envelope` is scratch reused across calls. False only for inconsistent sizes.
bool distance_transform_1d(std::span<const double> f, std::span<double> out,
                           std::vector<EnvelopeEntry>& envelope);

// None when the mask is smaller than 3 × 3, too large, does not match its
// size, or has a set pixel on its frame.
std::optional<DistanceMap> squared_distance_transform(const std::vector<uint8_t>& bytes,
                                                      uint64_t width, uint64_t height);

// Reduces the set pixels to an 8-connected skeleton one pixel wide, in place.
void thin_skeleton(ComponentMask& mask);

// The eight neighbour values, one byte each in module order (N lowest);
// 0 for a pixel on the frame or outside the mask.
uint64_t neighbour_bits(const ComponentMask& mask, uint64_t index);
uint64_t neighbour_count(const ComponentMask& mask, uint64_t index);

}  // namespace trace
