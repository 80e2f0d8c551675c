#pragma once

// A Windows test program's own import slots, led to stand-ins: `redirect`
// puts one in a slot and keeps the real call; `file_number` tells which file
// a handle given to a stand-in reaches. A program that includes this
// (one file per program) also gets a stand-in for
// GetVolumeInformationByHandleW that says what a test asks of every volume:
// another file system (FAT, as no volume under wine is), or a volume that
// takes no writes.

#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>

extern "C" {
extern void* __imp_GetVolumeInformationByHandleW;
}

namespace pelorin::test_support {

template <class Fn>
void redirect(void*& slot, Fn stand_in, Fn& real) {
    DWORD was = 0;
    VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &was);
    real = reinterpret_cast<Fn>(slot);
    slot = reinterpret_cast<void*>(stand_in);
    VirtualProtect(&slot, sizeof slot, was, &was);
}

// The file a handle reaches, whatever its name now, by its number on its
// volume (all of a test's files are on one; wine does not always tell the
// volume's number); none when it cannot be told.
inline std::optional<ULONGLONG> file_number(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        return std::nullopt;
    }
    return (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

// The same for the file or folder at `path`.
inline std::optional<ULONGLONG> file_number(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<ULONGLONG> number = file_number(h);
    CloseHandle(h);
    return number;
}

// What every volume is said to be: its file system (empty: the real one),
// and whether it takes no writes.
struct SaidVolume {
    std::wstring file_system;
    bool read_only = false;
};

inline SaidVolume& said_volume() {
    static SaidVolume said;
    return said;
}

using VolumeInformation = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR,
                                        DWORD);

inline VolumeInformation& real_volume_information() {
    static VolumeInformation real = nullptr;
    return real;
}

inline BOOL WINAPI saying_volume_information(HANDLE h, LPWSTR volume, DWORD volume_size,
                                             LPDWORD serial, LPDWORD name_max, LPDWORD flags,
                                             LPWSTR file_system, DWORD file_system_size) {
    if (!real_volume_information()(h, volume, volume_size, serial, name_max, flags, file_system,
                                   file_system_size)) {
        return FALSE;
    }
    const SaidVolume& said = said_volume();
    if (!said.file_system.empty() && file_system != nullptr &&
        said.file_system.size() < file_system_size) {
        wcscpy(file_system, said.file_system.c_str());
    }
    if (said.read_only && flags != nullptr) {
        *flags |= FILE_READ_ONLY_VOLUME;
    }
    return TRUE;
}

inline const bool volume_said = [] {
    redirect(__imp_GetVolumeInformationByHandleW, &saying_volume_information,
             real_volume_information());
    return true;
}();

}  // namespace pelorin::test_support
