#include <windows.h>

#include <algorithm>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/storage_facts.h"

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

uint64_t file_index(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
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

// The file looked at as `facts`, opened again to read it; none when that
// fails or another file has taken the name meanwhile.
OwnedHandle open_to_read(const fs::path& path, const NameFacts& facts) {
    OwnedHandle h = open_name(path, GENERIC_READ);
    BY_HANDLE_FILE_INFORMATION now{};
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &now) ||
        now.dwVolumeSerialNumber != facts.volume || file_index(now) != facts.id) {
        return OwnedHandle();
    }
    return h;
}

}  // namespace

NameFacts look_at_name(const fs::path& path) {
    NameFacts facts;
    // Looked at without reading: a program holding the file so that no one
    // else reads it still lets it be looked at.
    OwnedHandle h = open_name(path, 0);
    if (!h.valid()) {
        if (error_means_absent(GetLastError())) {
            facts.kind = NameFacts::Kind::NoFile;
        }
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) {
        return facts;
    }
    if (!is_regular(h.get(), info)) {
        facts.kind = NameFacts::Kind::NoFile;
        return facts;
    }
    facts.kind = NameFacts::Kind::File;
    facts.marked = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.volume = info.dwVolumeSerialNumber;
    facts.id = file_index(info);
    facts.links = info.nNumberOfLinks;
    facts.written =
        static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                             info.ftLastWriteTime.dwLowDateTime);
    facts.storage_told = ids_tell_files_apart(h.get());
    if (facts.storage_told) {
        facts.place = facts.id;
    }
    return facts;
}

std::optional<bool> same_bytes(const fs::path& a, const NameFacts& facts_a, const fs::path& b,
                               const NameFacts& facts_b) {
    OwnedHandle file_a = open_to_read(a, facts_a);
    OwnedHandle file_b = open_to_read(b, facts_b);
    if (!file_a.valid() || !file_b.valid()) {
        return std::nullopt;
    }
    constexpr DWORD CHUNK = 1u << 16;
    std::vector<char> chunk_a(CHUNK);
    std::vector<char> chunk_b(CHUNK);
    for (;;) {
        DWORD got_a = 0;
        DWORD got_b = 0;
        if (!ReadFile(file_a.get(), chunk_a.data(), CHUNK, &got_a, nullptr) ||
            !ReadFile(file_b.get(), chunk_b.data(), CHUNK, &got_b, nullptr) || got_a != got_b) {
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

void mark_apart(const fs::path& path) {
    OwnedHandle h(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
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

}  // namespace pelorin
