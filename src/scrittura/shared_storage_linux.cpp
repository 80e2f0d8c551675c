#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "src/base/file_system.h"
#include "src/scrittura/shared_storage.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// A regular file opened for reading, never waiting on whatever is planted
// at the name meanwhile; closed with the object.
struct ReadFd {
    int fd = -1;
    struct stat st {};
    explicit ReadFd(const fs::path& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    ~ReadFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ReadFd(const ReadFd&) = delete;
    ReadFd& operator=(const ReadFd&) = delete;
};

// Where the file's first extent lies on the device; none where the file
// system cannot tell (FAT, tmpfs, FUSE) or has not placed it yet.
std::optional<std::pair<uint64_t, uint64_t>> first_extent(int fd) {
    // The map with room for one extent after it.
    alignas(struct fiemap) unsigned char
        room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(room);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    // Written back first: data waiting in memory has no place yet.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents != 1) {
        return std::nullopt;
    }
    const struct fiemap_extent& extent = map->fm_extents[0];
    // Data kept in the metadata, or not yet placed, has no place of its own.
    constexpr uint32_t NO_PLACE = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC |
                                  FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL |
                                  FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_ENCODED;
    if ((extent.fe_flags & NO_PLACE) != 0) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<uint64_t>(extent.fe_logical),
                          static_cast<uint64_t>(extent.fe_physical));
}

// Whether the two files hold the same bytes; none when either read fails.
std::optional<bool> same_bytes(const ReadFd& a, const ReadFd& b) {
    if (a.st.st_size != b.st.st_size) {
        return false;
    }
    constexpr size_t CHUNK = size_t{1} << 16;
    std::vector<char> chunk_a(CHUNK);
    std::vector<char> chunk_b(CHUNK);
    for (off_t at = 0; at < a.st.st_size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(a.st.st_size - at, CHUNK));
        const ssize_t got_a = ::pread(a.fd, chunk_a.data(), want, at);
        const ssize_t got_b = ::pread(b.fd, chunk_b.data(), want, at);
        if (got_a <= 0 || got_b != got_a) {
            return std::nullopt;  // a failure, or a file that changed meanwhile
        }
        if (!std::equal(chunk_a.begin(), chunk_a.begin() + got_a, chunk_b.begin())) {
            return false;
        }
        at += got_a;
    }
    return true;
}

// Whether the name holds no regular file, as the system says: none when
// it cannot tell. A name too long for any file holds none.
std::optional<bool> no_regular_file(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const bool none = error_means_absent(errno) || errno == ENAMETOOLONG;
        return none ? std::optional<bool>(true) : std::nullopt;
    }
    return !S_ISREG(st.st_mode);
}

constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

bool kept_apart(const fs::path& leftover) {
    struct stat st {};
    return ::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & WRITE_BITS) == 0;
}

void keep_apart(const fs::path& leftover) {
    const int fd = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    // Only its entry is written: what it names is never read or changed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(fd, st.st_mode & ~WRITE_BITS) == 0) {
        ::fsync(fd);
    }
    ::close(fd);
}

bool removal_may_free(const fs::path& leftover, const fs::path& target, Leftover kind) {
    // Its storage may be no one's by now: not a byte of it is read.
    if (kept_apart(leftover)) {
        return true;
    }
    for (const fs::path* path : {&leftover, &target}) {
        std::optional<bool> none = no_regular_file(*path);
        if (!none) {
            return true;
        }
        if (*none) {
            return false;
        }
    }
    ReadFd left(leftover);
    ReadFd kept(target);
    if (left.fd < 0 || kept.fd < 0) {
        return true;
    }
    if (left.st.st_size == 0) {
        return false;  // no storage of its own
    }
    // Another link to the same file: its storage stays with the target's name.
    // A count of one is no link, whatever the number (a FUSE driver may number
    // files by their first cluster).
    if (left.st.st_dev == kept.st.st_dev && left.st.st_ino == kept.st.st_ino &&
        left.st.st_nlink > 1) {
        return false;
    }
    if (left.st.st_dev != kept.st.st_dev) {
        return false;
    }
    std::optional<std::pair<uint64_t, uint64_t>> left_at = first_extent(left.fd);
    std::optional<std::pair<uint64_t, uint64_t>> kept_at =
        left_at ? first_extent(kept.fd) : std::nullopt;
    if (left_at && kept_at) {
        return *left_at == *kept_at;
    }
    if (kind == Leftover::SecondName) {
        return false;
    }
    // Two entries of one file carry its times; a copy or a rewrite of the
    // same bytes does not.
    if (left.st.st_mtim.tv_sec != kept.st.st_mtim.tv_sec ||
        left.st.st_mtim.tv_nsec != kept.st.st_mtim.tv_nsec) {
        return false;
    }
    std::optional<bool> same = same_bytes(left, kept);
    return !same || *same;
}

}  // namespace pelorin
