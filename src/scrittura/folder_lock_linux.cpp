#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/scrittura/folder_lock.h"

namespace pelorin {

namespace fs = std::filesystem;

struct FolderLock::Held {
    int fd = -1;
    ~Held() {
        if (fd >= 0) {
            ::close(fd);  // lets go of the lock
        }
    }
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

namespace {

// Opened for reading, which is all flock needs: a lock file another user
// made in a shared folder serves as well. An existing one is opened without
// O_CREAT, which a sticky folder refuses for another user's file.
int open_lock_file(const fs::path& lock_file) {
    for (;;) {
        int fd = ::open(lock_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        fd = ::open(lock_file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
}

constexpr int LOCK_FILE_CHANGES = 100;

// A failure to take the lock, naming the file: a lock file another user
// made private, or one on a file system that cannot lock, is the user's to
// find.
std::string lock_file_text(const char* what, const fs::path& lock_file, int err) {
    return std::string(what) + " «" + lossy_path_text(lock_file) + "»: " + std::strerror(err);
}

// Whether the file open at `fd` is still the one at the lock's name. One
// that lost its name (removed or renamed by a user tidying hidden files)
// locks out no one: the next taker makes a new file there.
Result<bool> still_at_name(int fd, const fs::path& lock_file) {
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0) {
        return Result<bool>::failure(lock_file_text("non riesco a bloccare", lock_file, errno));
    }
    if (::lstat(lock_file.c_str(), &named) != 0) {
        if (error_means_absent(errno)) {
            return false;
        }
        return Result<bool>::failure(lock_file_text("non riesco a bloccare", lock_file, errno));
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

Result<FolderLock> lock_folder(const fs::path& lock_file, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    // A name whose file keeps changing is as good as held by someone else.
    for (int taken = 0; taken < LOCK_FILE_CHANGES; ++taken) {
        auto held = std::make_unique<FolderLock::Held>();
        held->fd = open_lock_file(lock_file);
        if (held->fd < 0) {
            return Result<FolderLock>::failure(
                lock_file_text("non riesco ad aprire", lock_file, errno));
        }
        while (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                return Result<FolderLock>::failure(
                    lock_file_text("non riesco a bloccare", lock_file, errno));
            }
            if (std::chrono::steady_clock::now() >= until) {
                return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Result<bool> same = still_at_name(held->fd, lock_file);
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
