#include <cstdint>
#include <optional>
#include <thread>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/folder_lock.h"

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

constexpr int LOCK_FILE_CHANGES = 100;

// A failure to take the lock, naming the file: a lock file another user
// made private, or one on a file system that cannot lock, is the user's to
// find.
std::string lock_file_text(const char* what, const fs::path& lock_file, DWORD err) {
    return std::string(what) + " «" + lossy_path_text(lock_file) + "»: " + windows_error_text(err);
}

// Whether the file open at `file` is still the one at the lock's name. One
// that lost its name (removed or renamed by a user tidying hidden files)
// locks out no one: the next taker makes a new file there.
Result<bool> still_at_name(HANDLE file, const fs::path& lock_file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        return Result<bool>::failure(
            lock_file_text("non riesco a bloccare", lock_file, GetLastError()));
    }
    const FileIdentity held{info.dwVolumeSerialNumber,
                            (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    Result<std::optional<FileIdentity>> named = file_identity_or_error(lock_file);
    if (!named) {
        return Result<bool>::failure("non riesco a bloccare «" + lossy_path_text(lock_file) +
                                     "»: " + named.error());
    }
    return named.value() == held;
}

}  // namespace

Result<FolderLock> lock_folder(const fs::path& lock_file, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    // A name whose file keeps changing is as good as held by someone else.
    for (int taken = 0; taken < LOCK_FILE_CHANGES; ++taken) {
        auto held = std::make_unique<FolderLock::Held>();
        // Shared for everything, so that other holders can open it too; the
        // byte range lock is what excludes them. Hidden: it stays in the
        // folder. Not inherited: a program started meanwhile keeps no lock.
        held->file = OwnedHandle(CreateFileW(
            lock_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!held->file.valid()) {
            return Result<FolderLock>::failure(
                lock_file_text("non riesco ad aprire", lock_file, GetLastError()));
        }
        for (;;) {
            OVERLAPPED at{};
            if (LockFileEx(held->file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           1, 0, &at)) {
                break;
            }
            const DWORD err = GetLastError();
            if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
                return Result<FolderLock>::failure(
                    lock_file_text("non riesco a bloccare", lock_file, err));
            }
            if (std::chrono::steady_clock::now() >= until) {
                return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Result<bool> same = still_at_name(held->file.get(), lock_file);
        if (!same) {
            return Result<FolderLock>::failure(same.error());
        }
        if (same.value()) {
            return FolderLock(std::move(held));
        }
    }
    return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
}

}  // namespace pelorin
