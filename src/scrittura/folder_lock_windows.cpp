/*
 * Gives lock_folder its Windows form. The lock file is opened with OPEN_ALWAYS, then held by an
 * exclusive byte-range lock that fails at once instead of waiting. The open file is then checked
 * against whatever file now sits at its name, by volume serial and file index. The handle inside
 * Held owns the lock, so destroying the FolderLock closes it and releases the lock.
 */
#include <cstdint>
#include <optional>

#include "src/base/file_system.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/folder_lock.h"
#include "src/scrittura/folder_lock_file.h"

namespace pelorin {

namespace fs = std::filesystem;

struct FolderLock::Held {
    OwnedHandle file;  // closing it lets go of the lock
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

namespace {

std::string windows_text(const char* what, const fs::path& lock_file, DWORD err) {
    return lock_file_text(what, lock_file, windows_error_text(err));
}

}  // namespace

// Shared for everything, so that other holders can open it too; the byte
// range lock is what excludes them. Hidden: it stays in the folder. Not
// inherited: a program started meanwhile keeps no lock.
Result<FolderLock> open_lock_file(const fs::path& lock_file) {
    auto held = std::make_unique<FolderLock::Held>();
    held->file = OwnedHandle(CreateFileW(
        lock_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held->file.valid()) {
        return Result<FolderLock>::failure(
            windows_text("non riesco ad aprire", lock_file, GetLastError()));
    }
    return FolderLock(std::move(held));
}

Result<LockTry> try_lock_file(FolderLock& lock, const fs::path& lock_file) {
    // The zeroed OVERLAPPED puts the one-byte range at offset 0. Every taker here locks that same
    // byte, so a second taker is refused while the first keeps it.
    OVERLAPPED at{};
    if (LockFileEx(lock.held().file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &at)) {
        return LockTry::Taken;
    }
    const DWORD err = GetLastError();
    // Both codes are reported as Busy, so lock_folder sleeps and tries again until its wait runs
    // out, rather than failing.
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
        return LockTry::Busy;
    }
    return Result<LockTry>::failure(windows_text("non riesco a bloccare", lock_file, err));
}

Result<bool> lock_file_at_name(FolderLock& lock, const fs::path& lock_file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(lock.held().file.get(), &info)) {
        return Result<bool>::failure(
            windows_text("non riesco a bloccare", lock_file, GetLastError()));
    }
    // The file index is joined from its two 32-bit halves, the high half shifted up 32 bits.
    // Together with the volume serial it identifies the file however its path reaches it.
    const FileIdentity held{info.dwVolumeSerialNumber,
                            (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    Result<std::optional<FileIdentity>> named = file_identity_or_error(lock_file);
    if (!named) {
        return Result<bool>::failure(
            lock_file_text("non riesco a bloccare", lock_file, named.error()));
    }
    // A missing name gives an empty optional, which compares unequal to any identity. That sends
    // lock_folder to let go of this handle and open the file now there.
    return named.value() == held;
}

}  // namespace pelorin
