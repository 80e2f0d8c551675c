#pragma once

// What lock_folder needs of the lock file, one form per system; the
// waiting and the checks around it are the same everywhere.

#include <filesystem>
#include <string>

#include "src/base/result.h"
#include "src/scrittura/folder_lock.h"

namespace pelorin {

// The lock file open, made empty when missing and never followed when a
// link; not locked yet.
Result<FolderLock> open_lock_file(const std::filesystem::path& lock_file);

enum class LockTry { Taken, Busy };

// Takes the lock without waiting: Busy while another holder keeps it.
Result<LockTry> try_lock_file(FolderLock& lock, const std::filesystem::path& lock_file);

// Whether the locked file is still the one at the lock's name.
Result<bool> lock_file_at_name(FolderLock& lock, const std::filesystem::path& lock_file);

// A failure with the lock file, naming it: a lock file another user made
// private, or one on a file system that cannot lock, is the user's to find.
std::string lock_file_text(const char* what, const std::filesystem::path& lock_file,
                           const std::string& why);

}  // namespace pelorin
