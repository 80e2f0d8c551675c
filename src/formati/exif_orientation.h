#pragma once

// The Orientation tag of an Exif block: how a picture's stored pixels are
// turned to be shown. Files carry the block in their own way (JPEG's APP1
// segment, PNG's eXIf chunk, WebP's EXIF chunk); it holds a little TIFF
// structure whose first directory may have the tag.

#include <cstdint>

#include "src/formati/codecs.h"

namespace pelorin {

// The tag's value, 1 to 8 in TIFF's numbering (1: as stored). `block` is
// the TIFF structure, or the same after "Exif\0\0" as JPEG stores it. A block
// that cannot be read whole up to the tag, or a value outside 1 to 8,
// gives 1: a damaged tag never changes the picture.
uint8_t exif_orientation(ByteView block);

}  // namespace pelorin
