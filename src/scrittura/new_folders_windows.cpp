#include <vector>

#include "src/base/file_system.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/new_folders.h"
#include "src/scrittura/system_refusals_windows.h"

namespace pelorin {

namespace fs = std::filesystem;

// Made here rather than by create_directories, whose C library turns
// ERROR_WRITE_PROTECT into EACCES: a locked SD card would read as a folder
// this user may not write.
Result<Done> create_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        const DWORD attributes = GetFileAttributesW(at.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // A file where a folder should be is no folder.
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                return Result<Done>::failure(windows_error_text(ERROR_ALREADY_EXISTS));
            }
            break;
        }
        if (!error_means_absent(GetLastError())) {
            break;  // left to its first missing folder to report
        }
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (CreateDirectoryW(at->c_str(), nullptr)) {
            continue;
        }
        const DWORD err = GetLastError();
        // Made meanwhile by another program: a folder there is all it takes.
        const DWORD attributes = GetFileAttributesW(at->c_str());
        if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            continue;
        }
        return Result<Done>::failure(write_error_text(err));
    }
    return Done{};
}

}  // namespace pelorin
