#include "src/scrittura/new_folders.h"

#include <vector>

#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

std::error_code make_folders(const fs::path& folder) {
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
        return ec;
    }
    for (const fs::path& made : missing) {
        flush_folder_of(made);  // its entry, in the folder above it
    }
    return {};
}

}  // namespace pelorin
