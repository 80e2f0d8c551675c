// A quarter turn is a transposition, upright pixel (x, y) being stored pixel
// (y, x), with the stored rows or columns taken backwards for 6, 7 and 8.
// In place it goes a slice of stored columns at a time: the first pixels of
// the columns left go to the scratch, which frees the start of their room
// for the upright rows of the slice; then the rest of each stored row closes
// up behind those, and the next slice starts there. A slice is nearly a
// quarter of the picture, so three or four slices and a last one that the
// scratch holds whole make the turn.

#include "src/formati/turn_in_place.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "geom/src/large_pages.h"
#include "src/formati/pixel_blocks.h"

namespace pelorin {

namespace {

constexpr size_t PIXEL = 4;

// Reverses the order of the `n` pixels at `p`.
void reverse_pixels(uint8_t* p, size_t n) {
    uint8_t* front = p;
    uint8_t* back = p + n * PIXEL;
    while (back - front >= static_cast<ptrdiff_t>(8 * PIXEL)) {
        back -= 4 * PIXEL;
        uint8_t first[4 * PIXEL];
        std::memcpy(first, front, sizeof first);
        mirror4(front, back);
        mirror4(back, first);
        front += 4 * PIXEL;
    }
    while (back - front >= static_cast<ptrdiff_t>(2 * PIXEL)) {
        back -= PIXEL;
        uint8_t first[PIXEL];
        std::memcpy(first, front, PIXEL);
        std::memcpy(front, back, PIXEL);
        std::memcpy(back, first, PIXEL);
        front += PIXEL;
    }
}

void mirror_rows(uint8_t* pixels, uint32_t width, uint32_t height) {
    if (width < 2) {
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        reverse_pixels(pixels + size_t{y} * width * PIXEL, width);
    }
}

// Stored row y changes place with row height − 1 − y: a pixel at a time
// where rows are so short that calls to copy them would cost more than the
// bytes, else through a buffer.
void flip_rows(uint8_t* pixels, uint32_t width, uint32_t height) {
    const size_t row = size_t{width} * PIXEL;
    uint8_t held[4096];
    for (uint32_t y = 0; y < height / 2; ++y) {
        uint8_t* a = pixels + y * row;
        uint8_t* b = pixels + (height - 1 - y) * row;
        if (width <= 16) {
            for (size_t i = 0; i < row; i += PIXEL) {
                uint32_t first;
                uint32_t second;
                std::memcpy(&first, a + i, PIXEL);
                std::memcpy(&second, b + i, PIXEL);
                std::memcpy(a + i, &second, PIXEL);
                std::memcpy(b + i, &first, PIXEL);
            }
            continue;
        }
        for (size_t done = 0; done < row; done += sizeof held) {
            const size_t n = std::min(sizeof held, row - done);
            std::memcpy(held, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, held, n);
        }
    }
}

// Upright row x is stored column x, or the last but x when the rows go
// back; its pixel y is stored row y, or the last but y when the columns go
// back (6 and 7 take the columns back, 7 and 8 the rows).
struct QuarterTurn {
    bool columns_back = false;
    bool rows_back = false;
};

// Writes at `out` the upright rows of `count` neighbouring stored columns,
// from column `first` of stored rows `height` in number, row y starting at
// row(y): column first + i makes the i-th of the rows at `out`, or the
// last but i when the rows go back.
template <class Row>
void write_upright_rows(uint8_t* out, uint32_t height, size_t first, uint32_t count,
                        QuarterTurn turn, Row row) {
    const size_t out_row = size_t{height} * PIXEL;
    for (uint32_t top = 0; top < height; top += TURN_ROWS) {
        const uint32_t n = std::min(TURN_ROWS, height - top);
        const uint8_t* from[TURN_ROWS];
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t y = top + k;
            from[k] = row(turn.columns_back ? height - 1 - y : y) + first * PIXEL;
        }
        transpose_band(from, n, count, [&](uint32_t i) {
            return out + (turn.rows_back ? count - 1 - i : i) * out_row + size_t{top} * PIXEL;
        });
    }
}

// The turn of the stored `width` × `height` pixels at `pixels` through
// `scratch`, room for `room` pixels, more than `height`. The columns left
// lie at `rest`, `left` pixels a row, right after the upright rows made.
void turn_slices(uint8_t* pixels, uint32_t width, uint32_t height, QuarterTurn turn,
                 uint8_t* scratch, size_t room) {
    // A slice's upright rows take the first `front` pixels of the columns
    // left; the scratch holds those and the rest of the slice's pixels of
    // any row that starts within them.
    const uint32_t slice = static_cast<uint32_t>(room / (size_t{height} + 1));
    const size_t front = size_t{slice} * height;
    const size_t held = front + slice;
    uint8_t* rest = pixels;
    uint32_t left = width;
    while (size_t{height} * left > room) {
        std::memcpy(scratch, rest, held * PIXEL);
        // Going back, the slice is the last of the columns left.
        const size_t taken = turn.rows_back ? left - slice : 0;
        write_upright_rows(rest, height, taken, slice, turn, [&](uint32_t y) {
            const size_t at = size_t{y} * left;
            return (at + taken < front ? scratch : rest) + at * PIXEL;
        });
        // The last row first, so that no row lands where one still waits;
        // the pixels the upright rows covered come from the scratch.
        const size_t kept = turn.rows_back ? 0 : slice;
        const uint32_t narrower = left - slice;
        for (uint32_t y = height; y-- > 0;) {
            const size_t from = size_t{y} * left + kept;
            const size_t end = from + narrower;
            uint8_t* to = rest + (front + size_t{y} * narrower) * PIXEL;
            if (end > front) {
                const size_t unmoved = std::max(from, front);
                std::memmove(to + (unmoved - from) * PIXEL, rest + unmoved * PIXEL,
                             (end - unmoved) * PIXEL);
            }
            if (from < front) {
                std::memcpy(to, scratch + from * PIXEL, (std::min(end, front) - from) * PIXEL);
            }
        }
        rest += front * PIXEL;
        left = narrower;
    }
    std::memcpy(scratch, rest, size_t{height} * left * PIXEL);
    write_upright_rows(rest, height, 0, left, turn,
                       [&](uint32_t y) { return scratch + size_t{y} * left * PIXEL; });
}

// The same for a picture whose scratch holds no stored column, one at most
// four pixels wide: turned, its few long upright rows are a picture that
// turn_slices turns back into this one, so its steps are undone in the
// opposite order, the slice it would make last first.
void unturn_slices(uint8_t* pixels, uint32_t width, uint32_t height, bool rows_back,
                   uint8_t* scratch, size_t room) {
    const uint32_t slice = static_cast<uint32_t>(room / (size_t{width} + 1));
    const size_t front = size_t{slice} * width;
    const size_t held = front + slice;
    auto stored_column = [&](uint32_t y) { return rows_back ? width - 1 - y : y; };
    // The stored rows of the last slice, which the scratch holds whole.
    uint32_t left = height;
    while (size_t{width} * left > room) {
        left -= slice;
    }
    uint8_t* rest = pixels + size_t{height - left} * width * PIXEL;
    std::memcpy(scratch, rest, size_t{left} * width * PIXEL);
    for (uint32_t y = 0; y < width; ++y) {
        uint8_t* to = rest + size_t{y} * left * PIXEL;
        const uint8_t* from = scratch + stored_column(y) * PIXEL;
        for (uint32_t c = 0; c < left; ++c) {
            std::memcpy(to + size_t{c} * PIXEL, from + size_t{c} * width * PIXEL, PIXEL);
        }
    }
    while (left < height) {
        const uint32_t wider = left + slice;
        rest -= front * PIXEL;
        // The upright rows made so far move apart, the first row first,
        // leaving room for the slice's pixels at the start of each; what
        // lands on the slice's stored rows goes to the scratch.
        for (uint32_t y = 0; y < width; ++y) {
            const size_t from = front + size_t{y} * left;
            const size_t at = size_t{y} * wider + slice;
            const size_t end = at + left;
            if (at < held) {
                std::memcpy(scratch + at * PIXEL, rest + from * PIXEL,
                            (std::min(end, held) - at) * PIXEL);
            }
            if (end > held) {
                const size_t unmoved = std::max(at, held);
                std::memmove(rest + unmoved * PIXEL, rest + (from + unmoved - at) * PIXEL,
                             (end - unmoved) * PIXEL);
            }
        }
        for (uint32_t y = 0; y < width; ++y) {
            const size_t start = size_t{y} * wider;
            const size_t in_scratch = start < held ? std::min<size_t>(slice, held - start) : 0;
            const uint8_t* from = rest + stored_column(y) * PIXEL;
            for (uint32_t c = 0; c < slice; ++c) {
                uint8_t* to = (c < in_scratch ? scratch : rest) + (start + c) * PIXEL;
                std::memcpy(to, from + size_t{c} * width * PIXEL, PIXEL);
            }
        }
        std::memcpy(rest, scratch, held * PIXEL);
        left = wider;
    }
}

bool quarter_turn(RgbaImage& picture, QuarterTurn turn) {
    const uint32_t width = picture.width;
    const uint32_t height = picture.height;
    uint8_t* pixels = picture.pixels.data();
    if (width <= 1 || height <= 1) {
        // Its pixels in order are already the upright ones, but for their
        // direction.
        if (width == 1 ? turn.columns_back : turn.rows_back) {
            reverse_pixels(pixels, picture.pixel_count());
        }
    } else {
        // Of a picture of 16 pixels or fewer, a quarter may hold less than
        // a stored row and less than a stored column: it goes through room
        // on the stack.
        constexpr size_t SMALL = 16;
        uint8_t small[SMALL * PIXEL];
        const size_t count = size_t{width} * height;
        size_t room = SMALL;
        uint8_t* scratch = small;
        std::unique_ptr<uint8_t[]> owned;
        if (count > SMALL) {
            room = static_cast<size_t>(turn_scratch_pixels(count));
            owned.reset(new (std::nothrow) uint8_t[room * PIXEL]);
            if (owned == nullptr) {
                return false;
            }
            scratch = owned.get();
            geom::advise_large_pages(scratch, room * PIXEL);
        }
        // A slice needs room for more than a stored column; a picture at
        // most four pixels wide has less, but room for more than a row.
        if (room > height) {
            turn_slices(pixels, width, height, turn, scratch, room);
        } else {
            unturn_slices(pixels, width, height, turn.rows_back, scratch, room);
            // Stored rows taken back are upright rows read backwards.
            if (turn.columns_back) {
                mirror_rows(pixels, height, width);
            }
        }
    }
    std::swap(picture.width, picture.height);
    return true;
}

}  // namespace

bool turn_in_place(RgbaImage& picture, uint8_t orientation) {
    switch (orientation) {
        case 2:
            mirror_rows(picture.pixels.data(), picture.width, picture.height);
            return true;
        case 3:
            reverse_pixels(picture.pixels.data(), picture.pixel_count());
            return true;
        case 4:
            flip_rows(picture.pixels.data(), picture.width, picture.height);
            return true;
        case 5:
        case 6:
        case 7:
        case 8:
            return quarter_turn(picture, {orientation == 6 || orientation == 7,
                                          orientation == 7 || orientation == 8});
        default:
            return true;
    }
}

}  // namespace pelorin
