#pragma once

// Which decoder takes a file: by its first bytes, else by the name's
// extension. The loader and the size read from headers share it, so both
// read a file as the same format.

#include <cstdint>

#include "src/formati/codecs.h"
#include "src/formati/formati.h"

namespace pelorin {

enum class Format : uint8_t { Unknown, Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico, Tga };

// By content alone; a dozen bytes are enough.
Format sniff_format(ByteView head);
Format format_of(ByteView head, const fs::path& name_hint);
// read_declared_size, also telling the format the file was read as.
std::optional<DeclaredSize> read_declared_size(const fs::path& path, Format& format);

}  // namespace pelorin
