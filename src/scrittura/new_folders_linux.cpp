/*
 * Makes a folder and its missing ancestors with create_directories, giving READ_ONLY_DISK_TEXT for
 * a read-only file system and the system's text for any other error.
 */
#include <system_error>

#include "src/base/error_text.h"
#include "src/scrittura/new_folders.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

Result<Done> create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return Result<Done>::failure(ec == std::errc::read_only_file_system
                                         ? std::string(READ_ONLY_DISK_TEXT)
                                         : error_text(ec));
    }
    return Done{};
}

}  // namespace pelorin
