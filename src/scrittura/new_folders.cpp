#include "src/scrittura/new_folders.h"

#include <system_error>
#include <vector>

#include "src/base/error_text.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

Result<Done> make_folders(const fs::path& folder) {
    // The levels missing now, deepest first; a level that cannot be looked
    // at is left to create_directories to report.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        if (fs::status(at, ec).type() != fs::file_type::not_found) {
            break;
        }
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return Result<Done>::failure(ec == std::errc::read_only_file_system
                                         ? std::string(READ_ONLY_DISK_TEXT)
                                         : error_text(ec));
    }
    for (const fs::path& made : missing) {
        // Its entry, in the folder above it.
        if (Result<Done> flushed = flush_folder_of(made); !flushed) {
            return flushed;
        }
    }
    return Done{};
}

}  // namespace pelorin
