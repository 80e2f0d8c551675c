#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/base/file_system.h"
#include "src/scrittura/folder_lock.h"
#include "src/scrittura/folder_lock_file.h"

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

std::string errno_text(const char* what, const fs::path& lock_file, int err) {
    return lock_file_text(what, lock_file, std::strerror(err));
}

}  // namespace

// Opened for reading, which is all flock needs: a lock file another user
// made in a shared folder serves as well. An existing one is opened without
// O_CREAT, which a sticky folder refuses for another user's file. Not kept
// across exec: a program started meanwhile keeps no lock.
Result<FolderLock> open_lock_file(const fs::path& lock_file) {
    auto held = std::make_unique<FolderLock::Held>();
    for (;;) {
        held->fd = ::open(lock_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (held->fd < 0 && errno == ENOENT) {
            held->fd = ::open(lock_file.c_str(),
                              O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (held->fd < 0 && errno == EEXIST) {
                continue;  // another taker made it meanwhile
            }
        }
        if (held->fd >= 0) {
            return FolderLock(std::move(held));
        }
        return Result<FolderLock>::failure(errno_text("non riesco ad aprire", lock_file, errno));
    }
}

Result<LockTry> try_lock_file(FolderLock& lock, const fs::path& lock_file) {
    for (;;) {
        if (::flock(lock.held().fd, LOCK_EX | LOCK_NB) == 0) {
            return LockTry::Taken;
        }
        if (errno == EWOULDBLOCK) {
            return LockTry::Busy;
        }
        if (errno != EINTR) {
            return Result<LockTry>::failure(errno_text("non riesco a bloccare", lock_file, errno));
        }
    }
}

Result<bool> lock_file_at_name(FolderLock& lock, const fs::path& lock_file) {
    struct stat held {};
    struct stat named {};
    if (::fstat(lock.held().fd, &held) != 0) {
        return Result<bool>::failure(errno_text("non riesco a bloccare", lock_file, errno));
    }
    if (::lstat(lock_file.c_str(), &named) != 0) {
        if (error_means_absent(errno)) {
            return false;
        }
        return Result<bool>::failure(errno_text("non riesco a bloccare", lock_file, errno));
    }
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace pelorin
