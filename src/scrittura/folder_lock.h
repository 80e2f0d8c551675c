#pragma once

// One lock per folder, shared by every process of this computer that writes
// a set of files there as one: held through a lock file in the folder, and
// released by the system when its holder ends, however it ends.

#include <chrono>
#include <filesystem>
#include <memory>

#include "src/base/result.h"

namespace pelorin {

// Held while alive; moved, not copied.
class FolderLock {
public:
    struct Held;
    explicit FolderLock(std::unique_ptr<Held> held);
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

    // The system's hold on the lock file (folder_lock_file.h).
    Held& held() { return *held_; }

private:
    std::unique_ptr<Held> held_;
};

// What lock_folder gives when another holder keeps the lock all along.
inline constexpr const char* FOLDER_BUSY_TEXT = "la cartella è occupata da un altro invio";

// Takes the lock of `lock_file` (made empty when missing, never followed
// when a link), waiting up to `wait` for another holder to let go. Held
// only on the file at that name once taken: one that lost its name
// meanwhile is let go and the file now there taken. A program started while
// it is held keeps none of it. Other failures name the lock file.
Result<FolderLock> lock_folder(const std::filesystem::path& lock_file,
                               std::chrono::milliseconds wait);

}  // namespace pelorin
