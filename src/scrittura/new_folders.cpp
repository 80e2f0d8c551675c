#include "src/scrittura/new_folders.h"

#include <system_error>
#include <vector>

#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

Result<Done> make_folders(const fs::path& folder) {
    // The levels missing now, deepest first; a level that cannot be looked
    // at is left to create_folders to report.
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
    if (Result<Done> made = create_folders(folder); !made) {
        return made;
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
