#include <windows.h>

#include <algorithm>

#include "src/base/file_system.h"
#include "src/scrittura/small_file.h"
#include "src/scrittura/system_refusals_windows.h"

namespace pelorin {

SmallFile read_small_file(const std::filesystem::path& path, size_t cap, HeldFile held) {
    SmallFile out;
    // Opening never waits on what lies there (a pipe, console or device
    // answers to the type check), only, when asked, a moment on another
    // program that holds the file, as a move does.
    HANDLE file = INVALID_HANDLE_VALUE;
    const DWORD err = with_retries(
        [&] {
            file = CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return file != INVALID_HANDLE_VALUE;
        },
        [held](DWORD refusal) { return held == HeldFile::Fail || !is_held_refusal(refusal); });
    if (file == INVALID_HANDLE_VALUE) {
        if (error_means_absent(err)) {
            out.status = SmallFile::Status::Missing;
        } else if (err == ERROR_ACCESS_DENIED) {
            // A folder refuses to open as a file; a look that fails too
            // (a file being deleted) is a failure, never an answer.
            Result<FileKind> kind = file_kind_or_error(path);
            out.status = kind && kind.value() == FileKind::Folder ? SmallFile::Status::NotRegular
                                                                  : SmallFile::Status::Failed;
        }
        return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) == FILE_TYPE_DISK && !GetFileInformationByHandle(file, &info)) {
        CloseHandle(file);
        return out;  // Failed: a failed look says nothing of the file
    }
    if (GetFileType(file) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        CloseHandle(file);
        out.status = SmallFile::Status::NotRegular;
        return out;
    }
    unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > cap) {
        CloseHandle(file);
        out.status = SmallFile::Status::TooLarge;
        return out;
    }
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > cap) {
                CloseHandle(file);
                out.status = SmallFile::Status::TooLarge;
                return out;
            }
            bytes.resize(std::min(cap + 1, bytes.size() * 2));
        }
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, want, &got, nullptr)) {
            CloseHandle(file);
            return out;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    CloseHandle(file);
    bytes.resize(done);
    out.status = SmallFile::Status::Read;
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace pelorin
