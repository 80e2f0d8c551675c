#pragma once

// How wide a text is drawn in the current font, for fitting it into a room.

#include <string_view>

namespace pelorin {

// The advance of the text, plus the ink of its last letter past that advance
// (an "f" leans out of its box): a text fitted by this is drawn whole.
float drawn_text_width(std::string_view text);

}  // namespace pelorin
