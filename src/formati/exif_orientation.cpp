// Reads only the first directory (IFD0), where the tag lives, with every
// offset checked against the block before it is followed: the block comes
// from the file as it is.

#include "src/formati/exif_orientation.h"

#include <cstring>

namespace pelorin {

namespace {

constexpr uint16_t ORIENTATION_TAG = 0x0112;
constexpr uint16_t SHORT_TYPE = 3;
constexpr uint64_t HEADER_BYTES = 8;
constexpr uint64_t ENTRY_BYTES = 12;

}  // namespace

uint8_t exif_orientation(ByteView block) {
    const uint8_t* p = block.data;
    uint64_t size = block.size;
    if (p == nullptr) {
        return 1;
    }
    if (size >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
        p += 6;
        size -= 6;
    }
    if (size < HEADER_BYTES) {
        return 1;
    }
    bool little = false;
    if (p[0] == 'I' && p[1] == 'I') {
        little = true;
    } else if (!(p[0] == 'M' && p[1] == 'M')) {
        return 1;
    }
    auto u16 = [little](const uint8_t* q) {
        return little ? read_u16le(q) : static_cast<uint16_t>((q[0] << 8) | q[1]);
    };
    auto u32 = [little](const uint8_t* q) {
        return little
                   ? read_u32le(q)
                   : (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3];
    };
    if (u16(p + 2) != 42) {
        return 1;
    }
    // 64-bit sums: a 32-bit offset plus the entries cannot wrap.
    const uint64_t directory = u32(p + 4);
    if (directory + 2 > size) {
        return 1;
    }
    const uint64_t count = u16(p + directory);
    if (directory + 2 + count * ENTRY_BYTES > size) {
        return 1;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = p + directory + 2 + i * ENTRY_BYTES;
        if (u16(entry) != ORIENTATION_TAG) {
            continue;
        }
        // One SHORT, held in the first two bytes of the value field.
        if (u16(entry + 2) != SHORT_TYPE || u32(entry + 4) != 1) {
            return 1;
        }
        const uint16_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<uint8_t>(value) : 1;
    }
    return 1;
}

}  // namespace pelorin
