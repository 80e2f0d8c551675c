#pragma once

// Folders made for a file about to be written. A file is on the disk at
// its name only once the folders leading to it are too: on a FAT stick a
// new folder's entry waits in memory like any other, and a pulled stick
// takes the folder and the file saved into it.

#include <filesystem>

#include "src/base/result.h"

namespace pelorin {

// Makes `folder` with every missing ancestor (as create_directories does)
// and flushes each new one's entry in its parent to the disk. An existing
// folder is fine. The error text when a folder cannot be made or a flush
// fails.
Result<Done> make_folders(const std::filesystem::path& folder);

// The making alone, one form per system: `folder` and every missing folder
// above it, an existing folder fine. READ_ONLY_DISK_TEXT (temp_file.h) for
// a disk that takes no writes, else the system's text.
Result<Done> create_folders(const std::filesystem::path& folder);

}  // namespace pelorin
