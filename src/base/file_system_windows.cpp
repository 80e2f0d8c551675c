/*
 * Answers the same file system questions on Windows through handles: each query opens the path
 * with CreateFileW and reads its information from the handle. Absence is told by
 * ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND, while the plain forms fold every failure into
 * absence. Folder names come from a wide-character find listing, each converted to path text.
 */
#include "src/base/file_system.h"

#include <algorithm>

#include "src/base/path_text.h"
#include "src/base/win32_windows.h"
#include "src/base/windows_names.h"

namespace pelorin {

namespace {

// Opens the file or folder a path leads to (links followed) for its
// metadata only: no read access, every kind of sharing.
OwnedHandle open_for_metadata(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder, and access 0 asks for metadata
    // only.
    return OwnedHandle(CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

bool error_means_absent(unsigned long code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Result<FileKind> file_kind_or_error(const std::filesystem::path& path) {
    OwnedHandle h = open_for_metadata(path);
    if (!h.valid()) {
        DWORD err = GetLastError();
        if (error_means_absent(err)) {
            return FileKind::Missing;
        }
        return Result<FileKind>::failure(windows_error_text(err));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) {
        return Result<FileKind>::failure(windows_error_text(GetLastError()));
    }
    // Folders are told by their attribute; of the rest, only disk files count as Regular, so pipes
    // and character devices are Other.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return FileKind::Folder;
    }
    return GetFileType(h.get()) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
}

FileKind file_kind(const std::filesystem::path& path) {
    Result<FileKind> kind = file_kind_or_error(path);
    return kind ? kind.value() : FileKind::Missing;
}

Result<std::optional<FileIdentity>> file_identity_or_error(const std::filesystem::path& path) {
    using Identity = Result<std::optional<FileIdentity>>;
    OwnedHandle h = open_for_metadata(path);
    if (!h.valid()) {
        DWORD err = GetLastError();
        if (error_means_absent(err)) {
            return Identity(std::nullopt);
        }
        return Identity::failure(windows_error_text(err));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) {
        return Identity::failure(windows_error_text(GetLastError()));
    }
    // The 64-bit index is built from its two 32-bit halves, for example high 1 and low 2 give
    // 0x100000002, and the volume serial takes the device's place.
    return Identity(FileIdentity{info.dwVolumeSerialNumber,
                                 (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow});
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    Result<std::optional<FileIdentity>> id = file_identity_or_error(path);
    return id ? id.value() : std::nullopt;
}

std::optional<std::vector<std::string>> folder_names(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW found{};
    // FindExInfoBasic skips short names, and FIND_FIRST_EX_LARGE_FETCH asks for larger batches per
    // call.
    HANDLE find = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty folder still lists "." and ".."; failing means no folder.
        return std::nullopt;
    }
    std::vector<std::string> names;
    // The first entry is already in found, so the loop handles it before asking FindNextFileW for
    // more; a failure midway ends the listing with the names gathered so far.
    do {
        std::wstring_view n = found.cFileName;
        if (n != L"." && n != L"..") {
            names.push_back(path_to_text(std::filesystem::path(std::wstring(n))));
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                    uint64_t max_bytes) {
    OwnedHandle h(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // A handle that is not a disk file, such as a pipe, is refused before its size is asked.
    if (!h.valid() || GetFileType(h.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    // A size above max_bytes gives none without reading anything.
    if (!GetFileSizeEx(h.get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > max_bytes) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t got = 0;
    while (got < bytes.size()) {
        // Each ReadFile is capped at 1 GiB because its length is a 32-bit DWORD; for example, a 3
        // GiB file takes three reads.
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(h.get(), bytes.data() + got, want, &n, nullptr)) {
            return std::nullopt;
        }
        if (n == 0) {
            return std::nullopt;  // cut short since the size was taken
        }
        got += n;
    }
    // Only the size taken before reading is read; growth afterwards is ignored.
    return bytes;
}

bool path_fits_system(std::string_view path) {
    return windows_accepts_path(path);
}

}  // namespace pelorin
