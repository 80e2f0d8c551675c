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

}  // namespace pelorin
