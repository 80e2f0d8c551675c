#include "src/testo/glyph_outlines.h"

namespace pelorin {

namespace {

// Far deeper than real fonts nest their parts (DejaVu: 4); a glyph that is
// a part of itself reaches it.
constexpr int MAX_NESTING = 16;

// The header every outline starts with: contour count and box.
constexpr uint64_t HEADER = 10;

struct Outline {
    const uint8_t* data;
    uint64_t size;

    uint32_t u16(uint64_t at) const { return uint32_t(data[at]) << 8 | data[at + 1]; }
};

struct Outlines {
    const uint8_t* glyf;
    const std::vector<uint64_t>& starts;
    std::vector<bool> readable;  // known so far

    uint64_t glyphs() const { return starts.size() - 1; }
    Outline of(uint64_t g) const { return {glyf + starts[g], starts[g + 1] - starts[g]}; }
};

// A simple outline: the contour ends, the instructions, then one flag a point
// (a flag with bit 3 is followed by its repeat count) and the x and y
// coordinates of 1, 2 or 0 bytes each as the flags say.
bool points_readable(const Outline& o, uint32_t contours) {
    uint64_t at = HEADER + 2 * uint64_t(contours);
    if (o.size < at + 2) {
        return false;
    }
    // The atlas counts the points by the last contour's end alone.
    const uint64_t points = uint64_t(o.u16(at - 2)) + 1;
    at += 2 + o.u16(at);
    uint64_t coordinates = 0;
    uint32_t flag = 0, repeat = 0;
    for (uint64_t i = 0; i < points; ++i) {
        if (repeat > 0) {
            --repeat;
        } else {
            if (at + 1 > o.size || ((o.data[at] & 8) && at + 2 > o.size)) {
                return false;
            }
            flag = o.data[at++];
            repeat = flag & 8 ? o.data[at++] : 0;
        }
        coordinates += flag & 2 ? 1 : flag & 16 ? 0 : 2;
        coordinates += flag & 4 ? 1 : flag & 32 ? 0 : 2;
    }
    return at <= o.size && coordinates <= o.size - at;
}

bool outline_readable(Outlines& all, uint64_t g, int depth);

// A composite: parts of a flag word, a glyph, its offsets (2 or 4 bytes) and
// an optional scale (2, 4 or 8 bytes), while the flag says more follow.
bool parts_readable(Outlines& all, const Outline& o, int depth) {
    uint64_t at = HEADER;
    for (bool more = true; more;) {
        if (o.size - at < 4) {
            return false;
        }
        const uint32_t flags = o.u16(at), part = o.u16(at + 2);
        const uint64_t offsets = flags & 1 ? 4 : 2;
        const uint64_t scale = flags & 8 ? 2 : flags & 64 ? 4 : flags & 128 ? 8 : 0;
        at += 4;
        if (!(flags & 2) || o.size - at < offsets + scale) {
            return false;
        }
        at += offsets + scale;
        // A part past the last glyph draws nothing.
        if (part < all.glyphs() && !outline_readable(all, part, depth + 1)) {
            return false;
        }
        more = flags & 32;
    }
    return true;
}

bool outline_readable(Outlines& all, uint64_t g, int depth) {
    if (all.readable[g]) {
        return true;
    }
    if (depth > MAX_NESTING) {
        return false;
    }
    const Outline o = all.of(g);
    const int32_t contours = o.size == 0 ? 0 : int16_t(uint16_t(o.u16(0)));
    const bool readable = contours > 0   ? points_readable(o, uint32_t(contours))
                          : contours < 0 ? parts_readable(all, o, depth)
                                         : true;
    all.readable[g] = readable;
    return readable;
}

}  // namespace

bool outlines_readable(const uint8_t* glyf, const std::vector<uint64_t>& starts) {
    Outlines all{glyf, starts, std::vector<bool>(starts.size(), false)};
    for (uint64_t g = 0; g < all.glyphs(); ++g) {
        if (!outline_readable(all, g, 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace pelorin
