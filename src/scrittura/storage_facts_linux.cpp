#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "src/base/file_system.h"
#include "src/scrittura/storage_facts.h"
#include "src/scrittura/volume_kind_linux.h"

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

    // Whether it is still the file looked at as `facts`.
    bool is(const NameFacts& facts) const {
        return fd >= 0 && static_cast<uint64_t>(st.st_dev) == facts.volume &&
               static_cast<uint64_t>(st.st_ino) == facts.id;
    }
};

constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

// Whether FIEMAP answers for the file, and where its first extent lies on
// the device: none where the file has no place of its own yet (empty, data
// kept in the metadata, not yet placed). Never asked on FAT or exFAT, whose
// entries may name clusters that are no longer theirs.
bool map_first_extent(int fd, std::optional<uint64_t>& place) {
    // The map with room for one extent after it.
    alignas(struct fiemap) unsigned char
        room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(room);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    // Written back first: data waiting in memory has no place yet.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
        return false;
    }
    const struct fiemap_extent& extent = map->fm_extents[0];
    constexpr uint32_t NO_PLACE = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC |
                                  FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL |
                                  FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_ENCODED;
    if (map->fm_mapped_extents == 1 && (extent.fe_flags & NO_PLACE) == 0) {
        place = static_cast<uint64_t>(extent.fe_physical);
    }
    return true;
}

}  // namespace

NameFacts look_at_name(const fs::path& path) {
    NameFacts facts;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A name too long for any file holds none.
        if (error_means_absent(errno) || errno == ENAMETOOLONG) {
            facts.kind = NameFacts::Kind::NoFile;
        }
        return facts;
    }
    if (!S_ISREG(st.st_mode)) {
        facts.kind = NameFacts::Kind::NoFile;
        return facts;
    }
    if ((st.st_mode & WRITE_BITS) == 0) {
        facts.kind = NameFacts::Kind::File;
        facts.marked = true;
        return facts;
    }
    const ReadFd file(path);
    if (file.fd < 0) {
        return facts;
    }
    facts.kind = NameFacts::Kind::File;
    facts.size = static_cast<uint64_t>(file.st.st_size);
    facts.volume = static_cast<uint64_t>(file.st.st_dev);
    facts.id = static_cast<uint64_t>(file.st.st_ino);
    facts.links = static_cast<uint64_t>(file.st.st_nlink);
    facts.written =
        static_cast<int64_t>(file.st.st_mtim.tv_sec) * 1'000'000'000 + file.st.st_mtim.tv_nsec;
    switch (volume_kind(file.fd)) {
        case VolumeKind::Fat:
            break;
        case VolumeKind::Memory:
            // No two files there share pages: the inode tells.
            facts.storage_told = true;
            facts.place = facts.id;
            break;
        case VolumeKind::Other:
            facts.storage_told = map_first_extent(file.fd, facts.place);
            break;
    }
    return facts;
}

std::optional<bool> same_bytes(const fs::path& a, const NameFacts& facts_a, const fs::path& b,
                               const NameFacts& facts_b) {
    const ReadFd file_a(a);
    const ReadFd file_b(b);
    if (!file_a.is(facts_a) || !file_b.is(facts_b)) {
        return std::nullopt;
    }
    if (file_a.st.st_size != file_b.st.st_size) {
        return false;
    }
    constexpr size_t CHUNK = size_t{1} << 16;
    std::vector<char> chunk_a(CHUNK);
    std::vector<char> chunk_b(CHUNK);
    for (off_t at = 0; at < file_a.st.st_size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(file_a.st.st_size - at, CHUNK));
        const ssize_t got_a = ::pread(file_a.fd, chunk_a.data(), want, at);
        const ssize_t got_b = ::pread(file_b.fd, chunk_b.data(), want, at);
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

void mark_apart(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::fchmod(fd, st.st_mode & ~WRITE_BITS) == 0) {
        ::fsync(fd);
    }
    ::close(fd);
}

}  // namespace pelorin
