#pragma once

// The toolkit's font atlas reads a glyph's outline trusting its counts and
// flags: a damaged outline would make it read past the glyph, stop the
// program or call itself without end.

#include <cstdint>
#include <vector>

namespace pelorin {

// Every glyph's outline in `glyf` (glyph g from starts[g] to starts[g + 1],
// places the caller found in order, within the table and each either empty
// or holding a glyph header) reads within its own bytes as the atlas reads
// it: a simple outline's instructions, flags and coordinates; a composite's
// parts, each placed by offsets (the atlas has no other placing) and nested
// only a few deep, so never within itself.
bool outlines_readable(const uint8_t* glyf, const std::vector<uint64_t>& starts);

}  // namespace pelorin
