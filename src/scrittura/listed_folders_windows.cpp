#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/listed_folders.h"

namespace pelorin {

Result<std::vector<std::string>> listed_names_of(const std::filesystem::path& path, const NameKey&,
                                                 ListedFolders&) {
    using Names = Result<std::vector<std::string>>;
    // Looked up without a wildcard, a name finds the one entry the folder
    // takes it for, under that entry's own name.
    WIN32_FIND_DATAW found{};
    HANDLE find =
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (error_means_absent(err)) {
            return Names(std::vector<std::string>{});
        }
        return Names::failure(windows_error_text(err));
    }
    FindClose(find);
    return Names(std::vector<std::string>{
        path_to_text(std::filesystem::path(std::wstring(found.cFileName)))});
}

}  // namespace pelorin
