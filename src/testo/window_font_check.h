#pragma once

// The window's own fonts are handed to the toolkit's font atlas, whose
// rasteriser trusts the bytes it is given: a file cut short or not a font at
// all would stop the program at start or draw its texts blank. Here a file is
// taken only when it holds a whole font.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pelorin {

// A whole outline font: its table directory and the tables the atlas reads
// lie within the bytes, and the font parser draws an outline for a few
// letters of the program's texts.
bool window_font_usable(const std::vector<uint8_t>& bytes);

// The file's bytes when they hold a usable font; none when the file is
// missing, unreadable, too large or damaged.
std::optional<std::vector<uint8_t>> read_window_font(const std::filesystem::path& file);

}  // namespace pelorin
