#pragma once

// Reading a picture's file whole, refusing what is no picture before its
// body is read. One form per system.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "src/formati/formati.h"

namespace pelorin {

// A file's bytes in a buffer that is never filled before it is read into.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

inline constexpr const char* TOO_LARGE_TEXT = "il file supera il limite di memoria";

// The first bytes of a file decide whether it is read at all.
inline constexpr size_t HEADER_BYTES = 64;

// Reads a whole regular file of at most `limit` bytes. A FIFO, device or
// folder is refused before it is opened, and the open itself never waits
// for a writer; a larger file, or one whose header no decoder takes
// (check_image_header), is refused before its body is read, and then
// `refused_content` is set. Errors are the system's text.
Result<FileBytes> read_regular_file(const fs::path& path, uint64_t limit, bool& refused_content);

}  // namespace pelorin
