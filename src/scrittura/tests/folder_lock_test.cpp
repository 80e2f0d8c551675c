// The folder lock: one holder at a time, whoever opened the lock file when.

#include "src/scrittura/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "src/base/tests/scratch.h"

extern char** environ;

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using std::chrono::milliseconds;

const auto* const scratch = register_scratch(false);

// How many descriptors of this process have `file` open, under its name or
// after losing it.
int opened_here(const fs::path& file) {
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string to = fs::read_symlink(fd.path(), ec).string();
        count += !ec && (to == file.string() || to == file.string() + " (deleted)");
    }
    return count;
}

// A waiter that opened the lock file before its name went (a user tidying
// hidden files removed it, or renamed it) takes the file now at the name
// once the holder lets go: it never holds a lock that a later taker, making
// a new file at the name, does not see. When such a taker came meanwhile,
// the waiter waits for it in turn.
TEST(FolderLock, AWaiterTakesTheFileAtTheNameNotOneThatLostIt) {
    enum class Lost { Removed, Renamed, TakenAnew };
    for (Lost lost : {Lost::Removed, Lost::Renamed, Lost::TakenAnew}) {
        SCOPED_TRACE(lost == Lost::Removed   ? "removed"
                     : lost == Lost::Renamed ? "renamed"
                                             : "removed, then taken anew");
        const fs::path dir = made_folder("lost");
        const fs::path lock = dir / ".blocco";
        std::optional<Result<FolderLock>> holder(lock_folder(lock, milliseconds(0)));
        ASSERT_TRUE(holder->ok()) << holder->error();
        std::optional<Result<FolderLock>> waiter;
        std::atomic<bool> waited{false};
        std::thread waiting([&] {
            waiter.emplace(lock_folder(lock, milliseconds(5000)));
            waited = true;
        });
        for (int i = 0; i < 500 && opened_here(lock) < 2; ++i) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        EXPECT_EQ(opened_here(lock), 2) << "the waiter has the file open";
        if (lost == Lost::Renamed) {
            fs::rename(lock, dir / "vecchio");
        } else {
            fs::remove(lock);
        }
        std::optional<Result<FolderLock>> newcomer;
        if (lost == Lost::TakenAnew) {
            newcomer.emplace(lock_folder(lock, milliseconds(0)));
            ASSERT_TRUE(newcomer->ok()) << newcomer->error();
        }
        holder.reset();
        if (newcomer) {
            std::this_thread::sleep_for(milliseconds(200));
            EXPECT_FALSE(waited) << "the waiter took the lock beside the newcomer";
            newcomer.reset();
        }
        waiting.join();
        ASSERT_TRUE(waiter->ok()) << waiter->error();
        EXPECT_FALSE(lock_folder(lock, milliseconds(0)).ok());
        waiter.reset();
        EXPECT_TRUE(lock_folder(lock, milliseconds(0)).ok());
    }
}

// A program started while the lock is held (the sibling, a viewer) keeps
// none of it: once the holder lets go, the next taker has it at once,
// whether the holder made the lock file or found it there.
TEST(FolderLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
    for (bool made : {true, false}) {
        SCOPED_TRACE(made ? "made" : "found");
        const fs::path lock = made_folder("exec") / ".blocco";
        if (!made) {
            write_file(lock, "");
        }
        std::optional<Result<FolderLock>> holder(lock_folder(lock, milliseconds(0)));
        ASSERT_TRUE(holder->ok()) << holder->error();
        char sleep_name[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {sleep_name, seconds, nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
        holder.reset();
        EXPECT_TRUE(lock_folder(lock, milliseconds(0)).ok());
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

}  // namespace
}  // namespace pelorin
