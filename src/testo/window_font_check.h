#pragma once

// The window's own fonts are handed to the toolkit's font atlas, whose
// rasteriser trusts the bytes it is given: a file cut short, not a font at
// all or damaged inside would stop the program at start or draw its texts
// blank. Here a file is taken only when it holds a whole font.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pelorin {

// A whole outline font: every table lies within the bytes and matches its
// checksum; the character map the atlas reads, the metrics it divides by,
// the glyph locations and the outlines keep its reads within their tables
// and glyphs; and the font parser draws ink for the glyphs that map gives a
// few letters of the program's texts.
bool window_font_usable(const std::vector<uint8_t>& bytes);

// The file's bytes when they hold a usable font; none when the file is
// missing, unreadable, too large or damaged.
std::optional<std::vector<uint8_t>> read_window_font(const std::filesystem::path& file);

}  // namespace pelorin
