// One place for the eight orientations a file may tag its pixels with; the
// mirrors and quarter turns are the editor's own.

#include <new>

#include "src/formati/codecs.h"
#include "src/ops/geometry.h"

namespace pelorin {

bool swaps_sides(uint8_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

uint64_t upright_limit(uint64_t limit, uint8_t orientation) {
    return orientation >= 2 && orientation <= 8 ? limit / 2 : limit;
}

Result<RgbaImage> turn_upright(RgbaImage stored, uint8_t orientation) {
    try {
        switch (orientation) {
            case 2:
                return flip_horizontal(stored);
            case 3:
                return rotate180(stored);
            case 4:
                return flip_vertical(stored);
            case 5: {
                // The stored picture goes before the mirror is made, so no
                // more than two are ever held.
                RgbaImage turned = rotate90(stored);
                stored = RgbaImage{};
                return flip_horizontal(turned);
            }
            case 6:
                return rotate90(stored);
            case 7: {
                RgbaImage turned = rotate270(stored);
                stored = RgbaImage{};
                return flip_horizontal(turned);
            }
            case 8:
                return rotate270(stored);
            default:
                return stored;
        }
    } catch (const std::bad_alloc&) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
}

}  // namespace pelorin
