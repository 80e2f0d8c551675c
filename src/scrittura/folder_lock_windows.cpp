#include <thread>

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

Result<FolderLock> lock_folder(const fs::path& lock_file, std::chrono::milliseconds wait) {
    auto held = std::make_unique<FolderLock::Held>();
    // Shared for everything, so that other holders can open it too; the
    // byte range lock is what excludes them. Hidden: it stays in the folder.
    held->file = OwnedHandle(CreateFileW(
        lock_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held->file.valid()) {
        return Result<FolderLock>::failure(windows_error_text(GetLastError()));
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(held->file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                       0, &at)) {
            return FolderLock(std::move(held));
        }
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
            return Result<FolderLock>::failure(windows_error_text(err));
        }
        if (std::chrono::steady_clock::now() >= until) {
            return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace pelorin
