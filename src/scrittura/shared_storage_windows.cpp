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

// The name itself opened with `access`, a link or junction not followed,
// a folder too, sharing everything.
OwnedHandle open_name(const fs::path& path, DWORD access) {
    return OwnedHandle(CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool is_regular(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
    const DWORD not_regular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return GetFileType(h) == FILE_TYPE_DISK && (info.dwFileAttributes & not_regular) == 0;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The file looked at as `info`, opened again to read it; none when that
// fails or another file has taken the name meanwhile.
OwnedHandle open_to_read(const fs::path& path, const BY_HANDLE_FILE_INFORMATION& info) {
    OwnedHandle h = open_name(path, GENERIC_READ);
    BY_HANDLE_FILE_INFORMATION now{};
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &now) || !same_file(now, info)) {
        return OwnedHandle();
    }
    return h;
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

bool removal_may_free(const fs::path& leftover, const fs::path& target, Leftover kind) {
    // Its storage may be no one's by now: not a byte of it is read.
    if (kept_apart(leftover)) {
        return true;
    }
    // Looked at without reading first: a program holding the target so
    // that no one else reads it still lets it be looked at.
    OwnedHandle left = open_name(leftover, 0);
    if (!left.valid()) {
        return !error_means_absent(GetLastError());
    }
    OwnedHandle kept = open_name(target, 0);
    if (!kept.valid()) {
        // Nothing at the target: nothing of its to free.
        return !error_means_absent(GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION left_info{};
    BY_HANDLE_FILE_INFORMATION kept_info{};
    if (!GetFileInformationByHandle(left.get(), &left_info) ||
        !GetFileInformationByHandle(kept.get(), &kept_info)) {
        return true;
    }
    if (!is_regular(left.get(), left_info) || !is_regular(kept.get(), kept_info)) {
        return false;
    }
    if (left_info.nFileSizeHigh == 0 && left_info.nFileSizeLow == 0) {
        return false;
    }
    if (left_info.dwVolumeSerialNumber != kept_info.dwVolumeSerialNumber) {
        return false;
    }
    const bool same_id = same_file(left_info, kept_info);
    if (same_id && left_info.nNumberOfLinks > 1) {
        return false;  // another link to the target's own file
    }
    if (!same_id && ids_tell_files_apart(left.get())) {
        return false;
    }
    if (kind == Leftover::SecondName) {
        return false;
    }
    // Two entries of one file carry its times; a copy does not.
    if (left_info.nFileSizeHigh != kept_info.nFileSizeHigh ||
        left_info.nFileSizeLow != kept_info.nFileSizeLow ||
        CompareFileTime(&left_info.ftLastWriteTime, &kept_info.ftLastWriteTime) != 0) {
        return false;
    }
    left.reset();
    kept.reset();
    OwnedHandle left_bytes = open_to_read(leftover, left_info);
    OwnedHandle kept_bytes = open_to_read(target, kept_info);
    if (!left_bytes.valid() || !kept_bytes.valid()) {
        return true;
    }
    std::optional<bool> same = same_bytes(left_bytes.get(), kept_bytes.get());
    return !same || *same;
}

}  // namespace pelorin
