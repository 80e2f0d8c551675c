#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/shared_storage.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// The name itself opened for reading, a link or junction not followed.
OwnedHandle open_name(const fs::path& path) {
    return OwnedHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Whether the volume's file ids tell two files apart: FAT and exFAT number
// an entry by where it lies, whatever clusters it names.
bool ids_tell_files_apart(HANDLE h) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
        return false;
    }
    const std::wstring kind = name;
    return kind == L"NTFS" || kind == L"ReFS";
}

// Whether the two files hold the same bytes; none when a read fails.
std::optional<bool> same_bytes(HANDLE a, HANDLE b) {
    constexpr DWORD CHUNK = 1u << 16;
    std::vector<char> chunk_a(CHUNK);
    std::vector<char> chunk_b(CHUNK);
    for (;;) {
        DWORD got_a = 0;
        DWORD got_b = 0;
        if (!ReadFile(a, chunk_a.data(), CHUNK, &got_a, nullptr) ||
            !ReadFile(b, chunk_b.data(), CHUNK, &got_b, nullptr) || got_a != got_b) {
            return std::nullopt;
        }
        if (got_a == 0) {
            return true;
        }
        if (!std::equal(chunk_a.begin(), chunk_a.begin() + got_a, chunk_b.begin())) {
            return false;
        }
    }
}

}  // namespace

bool kept_apart(const fs::path& leftover) {
    const DWORD attributes = GetFileAttributesW(leftover.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void keep_apart(const fs::path& leftover) {
    // Only its entry is written: what it names is never read or changed.
    OwnedHandle h(CreateFileW(leftover.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO info{};
    if (!h.valid() || !GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) {
        return;
    }
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof info)) {
        FlushFileBuffers(h.get());
    }
}

bool removal_may_free(const fs::path& leftover, const fs::path& target) {
    // Its storage may be no one's by now: not a byte of it is read.
    if (kept_apart(leftover)) {
        return true;
    }
    OwnedHandle left;
    OwnedHandle kept;
    for (auto [handle, path] : {std::pair{&left, &leftover}, std::pair{&kept, &target}}) {
        *handle = open_name(*path);
        if (!handle->valid()) {
            // Nothing at either name: nothing of the target's to free.
            return !error_means_absent(GetLastError());
        }
    }
    BY_HANDLE_FILE_INFORMATION left_info{};
    BY_HANDLE_FILE_INFORMATION kept_info{};
    if (!GetFileInformationByHandle(left.get(), &left_info) ||
        !GetFileInformationByHandle(kept.get(), &kept_info)) {
        return true;
    }
    const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((left_info.dwFileAttributes & not_regular) || (kept_info.dwFileAttributes & not_regular)) {
        return false;
    }
    if (left_info.nFileSizeHigh == 0 && left_info.nFileSizeLow == 0) {
        return false;
    }
    if (left_info.dwVolumeSerialNumber != kept_info.dwVolumeSerialNumber) {
        return false;
    }
    const bool same_id = left_info.nFileIndexHigh == kept_info.nFileIndexHigh &&
                         left_info.nFileIndexLow == kept_info.nFileIndexLow;
    if (same_id && left_info.nNumberOfLinks > 1) {
        return false;  // another link to the target's own file
    }
    if (!same_id && ids_tell_files_apart(left.get())) {
        return false;
    }
    if (left_info.nFileSizeHigh != kept_info.nFileSizeHigh ||
        left_info.nFileSizeLow != kept_info.nFileSizeLow) {
        return false;
    }
    std::optional<bool> same = same_bytes(left.get(), kept.get());
    return !same || *same;
}

}  // namespace pelorin
