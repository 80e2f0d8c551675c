#include <thread>

#include "src/base/path_text.h"
#include "src/scrittura/folder_lock.h"
#include "src/scrittura/folder_lock_file.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// A name whose file keeps changing is as good as held by someone else.
constexpr int LOCK_FILE_CHANGES = 100;

}  // namespace

std::string lock_file_text(const char* what, const fs::path& lock_file, const std::string& why) {
    return std::string(what) + " «" + lossy_path_text(lock_file) + "»: " + why;
}

Result<FolderLock> lock_folder(const fs::path& lock_file, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (int taken = 0; taken < LOCK_FILE_CHANGES; ++taken) {
        Result<FolderLock> lock = open_lock_file(lock_file);
        if (!lock) {
            return lock;
        }
        for (;;) {
            Result<LockTry> tried = try_lock_file(lock.value(), lock_file);
            if (!tried) {
                return Result<FolderLock>::failure(tried.error());
            }
            if (tried.value() == LockTry::Taken) {
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One that lost its name (removed or renamed by a user tidying
        // hidden files) locks out no one: the next taker makes a new file
        // there.
        Result<bool> same = lock_file_at_name(lock.value(), lock_file);
        if (!same) {
            return Result<FolderLock>::failure(same.error());
        }
        if (same.value()) {
            return lock;
        }
    }
    return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
}

}  // namespace pelorin
