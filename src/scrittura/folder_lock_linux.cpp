#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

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

}  // namespace

Result<FolderLock> lock_folder(const fs::path& lock_file, std::chrono::milliseconds wait) {
    auto held = std::make_unique<FolderLock::Held>();
    held->fd = open_lock_file(lock_file);
    if (held->fd < 0) {
        return Result<FolderLock>::failure(std::strerror(errno));
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(held->fd, LOCK_EX | LOCK_NB) == 0) {
            return FolderLock(std::move(held));
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return Result<FolderLock>::failure(std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= until) {
            return Result<FolderLock>::failure(FOLDER_BUSY_TEXT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace pelorin
