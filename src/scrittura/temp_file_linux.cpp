#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"
#include "src/scrittura/volume_kind_linux.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// The system's text for a failed write, a disk that takes no writes said as such.
std::string write_error_text(int err) {
    return err == EROFS ? std::string(READ_ONLY_DISK_TEXT) : std::string(std::strerror(err));
}

std::string write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return write_error_text(errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// The system follows a link in a sticky folder that everyone may write
// (/tmp) only when it belongs to the follower or to the folder's owner, so
// that no one can plant there a link to another user's files. The writer
// follows links itself, so it asks the same.
bool may_follow(const fs::path& link, const struct stat& link_stat) {
    if (link_stat.st_uid == ::geteuid()) {
        return true;
    }
    fs::path folder = link.parent_path();
    struct stat dir {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
        return false;
    }
    bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || dir.st_uid == link_stat.st_uid;
}

std::string foreign_link_text(const fs::path& link) {
    return "«" + lossy_path_text(link.filename()) +
           "» è un collegamento di un altro utente in una cartella condivisa: non lo seguo";
}

std::string unreachable_link_text(const fs::path& link, int err) {
    return "«" + lossy_path_text(link.filename()) +
           "» è un collegamento a un file che non riesco a raggiungere: " + std::strerror(err);
}

// A symbolic link at the target stands for the file it names (kept by a
// dotfile manager, or a picture linked into another folder): that file is
// replaced and the link stays. A dangling link names the file to create. A
// link to anything but a regular file (a device, a FIFO, a folder) is itself
// replaced: what it names is never touched. A link whose file cannot be
// looked at (a folder closed to this user on the way, a loop, more links
// than the system follows) is refused: replacing the link would report a
// save that never reached that file.
Result<fs::path> followed_target(const fs::path& target) {
    struct stat st {};
    // How far links may lead is the system's count, which takes in every
    // link of the way, folders' included; the walk below keeps none of its own.
    if (::stat(target.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ELOOP) {
            if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                return Result<fs::path>::failure(unreachable_link_text(target, ELOOP));
            }
            return Result<fs::path>::failure(std::strerror(ELOOP));
        }
        // A closed folder on a link's way is named by the walk.
        if (!error_means_absent(err) && err != EACCES) {
            return Result<fs::path>::failure(std::strerror(err));
        }
    }
    fs::path path = target;
    std::set<std::pair<dev_t, ino_t>> walked;  // against a loop made meanwhile
    for (bool first = true;; first = false) {
        if (::lstat(path.c_str(), &st) != 0) {
            const int err = errno;
            if (error_means_absent(err)) {
                return path;
            }
            return Result<fs::path>::failure(first ? std::string(std::strerror(err))
                                                   : unreachable_link_text(target, err));
        }
        if (!S_ISLNK(st.st_mode)) {
            return S_ISREG(st.st_mode) ? path : target;
        }
        if (!walked.insert({st.st_dev, st.st_ino}).second) {
            return Result<fs::path>::failure(unreachable_link_text(target, ELOOP));
        }
        if (!may_follow(path, st)) {
            return Result<fs::path>::failure(foreign_link_text(path));
        }
        std::error_code ec;
        fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            return Result<fs::path>::failure(unreachable_link_text(target, ec.value()));
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

// Write permission on the folder lets every user of a shared folder replace
// any file in it; the file's own permission for this user decides, as in
// other programs. A file no one may write is refused even to the superuser.
Result<bool> may_replace(const fs::path& file, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) {
        return true;
    }
    const int err = errno;
    if (error_means_absent(err)) {
        return true;  // gone meanwhile: nothing left to refuse
    }
    if (err == EROFS) {
        return Result<bool>::failure(READ_ONLY_DISK_TEXT);
    }
    if (err == EACCES || err == EPERM || err == ETXTBSY) {
        return false;
    }
    return Result<bool>::failure(std::strerror(err));
}

// The file at `path` this user may not replace: READ_ONLY_TEXT, or the
// error text when that cannot be told.
Result<Done> check_may_replace(const fs::path& path, const struct stat& st) {
    Result<bool> may = may_replace(path, st);
    if (!may) {
        return Result<Done>::failure(may.error());
    }
    if (!may.value()) {
        return Result<Done>::failure(READ_ONLY_TEXT);
    }
    return Done{};
}

constexpr const char* ACCESS_ACL = "system.posix_acl_access";

// The replaced file's access ACL: none when it has none (or its file system
// keeps none), the error text when it cannot be read.
Result<std::optional<std::string>> access_acl(const fs::path& file) {
    using Acl = Result<std::optional<std::string>>;
    for (;;) {
        ssize_t size = ::lgetxattr(file.c_str(), ACCESS_ACL, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) {
                return Acl(std::nullopt);
            }
            return Acl::failure(std::strerror(errno));
        }
        std::string acl(static_cast<size_t>(size), '\0');
        ssize_t got = ::lgetxattr(file.c_str(), ACCESS_ACL, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<size_t>(got));
            return Acl(std::optional<std::string>(std::move(acl)));
        }
        if (errno != ERANGE) {  // ERANGE: it grew meanwhile
            return Acl::failure(std::strerror(errno));
        }
    }
}

std::string acl_error_text(const std::string& why) {
    return "non riesco a ricopiare i permessi (ACL) del file: " + why;
}

// The replaced file's access passes to the new one, never widened. Set-id
// bits never pass to new content. Group bits kept for a group the file
// cannot keep (the saver is not in it) would serve the saver's own group
// instead, so they go. The access ACL passes whole; an inherited one that
// the old file did not have goes. An ACL that cannot pass is an error.
std::string carry_access(int fd, const struct stat& old, const std::optional<std::string>& acl) {
    mode_t mode = old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
    // The group first: changing it may clear the set-id bits.
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return std::strerror(errno);
    }
    if (now.st_gid != old.st_gid) {
        mode &= ~S_IRWXG;
    }
    if (acl) {
        if (::fsetxattr(fd, ACCESS_ACL, acl->data(), acl->size(), 0) != 0) {
            return acl_error_text(std::strerror(errno));
        }
    } else {
        // One inherited from the folder; a failed look is no answer.
        ssize_t inherited = ::fgetxattr(fd, ACCESS_ACL, nullptr, 0);
        if (inherited < 0 && errno != ENODATA && errno != ENOTSUP) {
            return acl_error_text(std::strerror(errno));
        }
        if (inherited > 0 && ::fremovexattr(fd, ACCESS_ACL) != 0) {
            return acl_error_text(std::strerror(errno));
        }
    }
    // Also the ACL's owner, mask and others entries: the mask is the group
    // bits. A file system with fixed modes refuses, and then the mode it
    // shows must already be the one wanted.
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        if (::fstat(fd, &now) != 0 || (now.st_mode & 07777) != mode) {
            return std::strerror(err);
        }
    }
    return {};
}

// A flush the file system does not offer for this kind of file: nothing
// is waiting that it would write.
bool flush_unsupported(int err) {
    return err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// The flush of `fd`; the error text when it fails.
std::string flush_fd(int fd) {
    if (::fsync(fd) != 0 && !flush_unsupported(errno)) {
        return std::strerror(errno);
    }
    return {};
}

// Opens a folder to flush it; -1 for one this user may not read, which no
// flush of this user's can reach.
Result<int> open_folder_to_flush(int at, const char* path) {
    int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno != EACCES && errno != EPERM) {
        return Result<int>::failure(std::strerror(errno));
    }
    return fd;
}

// A descriptor closed with the object.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int opened) : fd(opened) {}
    ~OwnedFd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
};

// Flushes each folder above `folder_fd` up to the root of its volume,
// walking up by ".." so that what is flushed is where the entries are.
std::string flush_folders_above(int folder_fd) {
    struct stat below {};
    if (::fstat(folder_fd, &below) != 0) {
        return std::strerror(errno);
    }
    OwnedFd current(::openat(folder_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (;;) {
        if (current.fd < 0) {
            return std::strerror(errno);
        }
        OwnedFd up(::openat(current.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (up.fd < 0 || ::fstat(up.fd, &st) != 0) {
            return std::strerror(errno);
        }
        // Above the volume's root lies another file system, or nothing.
        if (st.st_dev != below.st_dev || st.st_ino == below.st_ino) {
            return {};
        }
        Result<int> folder = open_folder_to_flush(up.fd, ".");
        if (!folder) {
            return folder.error();
        }
        if (folder.value() >= 0) {
            OwnedFd opened(folder.value());
            if (std::string error = flush_fd(opened.fd); !error.empty()) {
                return error;
            }
        }
        below = st;
        std::swap(current.fd, up.fd);
    }
}

// After the rename, the folder's changed entries must reach the disk too,
// and on FAT the folders' above it.
Result<Done> sync_folders(const fs::path& file) {
    const fs::path folder = file.parent_path();
    Result<int> fd = open_folder_to_flush(AT_FDCWD, folder.empty() ? "." : folder.c_str());
    if (!fd) {
        return Result<Done>::failure(fd.error());
    }
    if (fd.value() < 0) {
        return Done{};
    }
    std::string error = flush_fd(fd.value());
    // Only the flush of the folder above writes a new folder's entries.
    if (error.empty() && volume_kind(fd.value()) == VolumeKind::Fat) {
        error = flush_folders_above(fd.value());
    }
    ::close(fd.value());
    if (!error.empty()) {
        return Result<Done>::failure(error);
    }
    return Done{};
}

// A descriptor of `file`, opened before its rename so that what is flushed
// after it is surely the file that took the new name. -1 where there is
// none to flush: a link (its new name reaches the disk with the folder) or
// a file this user may not open.
Result<int> open_to_flush(const fs::path& file) {
    for (int access : {O_RDONLY, O_WRONLY}) {
        int fd = ::open(file.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EACCES && errno != EPERM) {
            break;
        }
    }
    const int err = errno;
    if (err == ELOOP || err == EACCES || err == EPERM || err == ENXIO) {
        return -1;
    }
    return Result<int>::failure(std::strerror(err));
}

// The renamed file through `fd` (from open_to_flush, closed here), then
// its folders. On FAT a renamed file's new entry is written only with the
// file itself, about half a minute later unless flushed, while a replaced
// file's clusters are freed at once; the folder's flush writes the old
// entry's removal.
Result<Done> flush_placed(int fd, const fs::path& file) {
    std::string error;
    if (fd >= 0) {
        error = flush_fd(fd);
        ::close(fd);
    }
    Result<Done> folders = sync_folders(file);
    if (error.empty() && !folders) {
        error = folders.error();
    }
    if (!error.empty()) {
        return Result<Done>::failure(error);
    }
    return Done{};
}

}  // namespace

Result<fs::path> write_temp_file(const fs::path& target, std::string_view bytes, mode_t mode,
                                 DiskFlush flush, StaleTemps* stale) {
    Result<fs::path> followed = followed_target(target);
    if (!followed) {
        return followed;
    }
    fs::path real = followed.value();
    fs::path folder = real.parent_path();
    std::string name = real.filename().native();
    if (stale != nullptr) {
        remove_stale_temp_files(*stale, folder, name);
    } else {
        remove_stale_temp_files(folder, name);
    }

    // A file being replaced passes on its access; one this user may not
    // write is refused rather than silently taken over.
    struct stat old {};
    bool replacing = false;
    if (::stat(real.c_str(), &old) == 0) {
        replacing = S_ISREG(old.st_mode);
    } else if (!error_means_absent(errno)) {
        return Result<fs::path>::failure(std::strerror(errno));
    }
    if (replacing) {
        Result<Done> may = check_may_replace(real, old);
        if (!may) {
            return Result<fs::path>::failure(may.error());
        }
    }
    std::optional<std::string> acl;
    if (replacing) {
        Result<std::optional<std::string>> read = access_acl(real);
        if (!read) {
            return Result<fs::path>::failure(acl_error_text(read.error()));
        }
        acl = read.value();
    }
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        fs::path temp = folder / temp_file_name(name, next_temp_token());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        replacing ? S_IRUSR | S_IWUSR : mode);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) {
                continue;  // someone's file, link or FIFO: another name
            }
            return Result<fs::path>::failure(write_error_text(errno));
        }
        std::string error = replacing ? carry_access(fd, old, acl) : std::string();
        if (error.empty()) {
            error = write_all(fd, bytes);
        }
        // On disk before the rename, so a power cut never leaves the target
        // empty or half written.
        if (error.empty() && flush == DiskFlush::Yes && ::fsync(fd) != 0) {
            error = write_error_text(errno);
        }
        if (::close(fd) != 0 && error.empty()) {
            error = write_error_text(errno);
        }
        if (!error.empty()) {
            ::unlink(temp.c_str());
            return Result<fs::path>::failure(error);
        }
        return temp;
    }
    return Result<fs::path>::failure(std::strerror(EEXIST));
}

namespace {

// A rename that never replaces a file at `to`. Where the file system lacks
// the no-replace rename, a hard link, which never replaces either; without
// hard links too, a look first.
int rename_to_free_name(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST) {
        return -1;
    }
    struct stat st {};
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (!error_means_absent(errno)) {
        return -1;
    }
    return ::rename(from, to);
}

}  // namespace

Result<Done> move_temp_over(const fs::path& temp, const fs::path& target, DiskFlush flush,
                            Existing existing) {
    Result<fs::path> real = followed_target(target);
    if (!real) {
        ::unlink(temp.c_str());
        return Result<Done>::failure(real.error());
    }
    Result<int> placed = flush == DiskFlush::Yes ? open_to_flush(temp) : Result<int>(-1);
    if (!placed) {
        ::unlink(temp.c_str());
        return Result<Done>::failure(placed.error());
    }
    const int moved = existing == Existing::Replace
                          ? ::rename(temp.c_str(), real.value().c_str())
                          : rename_to_free_name(temp.c_str(), real.value().c_str());
    if (moved != 0) {
        int err = errno;
        if (placed.value() >= 0) {
            ::close(placed.value());
        }
        ::unlink(temp.c_str());
        return Result<Done>::failure(write_error_text(err));
    }
    if (flush == DiskFlush::Yes) {
        return flush_placed(placed.value(), real.value());
    }
    return Done{};
}

Result<fs::path> file_a_save_replaces(const fs::path& target) {
    return followed_target(target);
}

void discard_temp_file(const fs::path& temp) {
    ::unlink(temp.c_str());
}

Result<Done> check_replaceable(const fs::path& target) {
    Result<fs::path> followed = followed_target(target);
    if (!followed) {
        return Result<Done>::failure(followed.error());
    }
    struct stat st {};
    if (::stat(followed.value().c_str(), &st) != 0) {
        if (error_means_absent(errno)) {
            return Done{};
        }
        return Result<Done>::failure(std::strerror(errno));
    }
    return S_ISREG(st.st_mode) ? check_may_replace(followed.value(), st) : Result<Done>(Done{});
}

Result<Renamed> rename_over(const fs::path& from, const fs::path& to) {
    Result<int> placed = open_to_flush(from);
    if (!placed) {
        return Result<Renamed>::failure(placed.error());
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (placed.value() >= 0) {
            ::close(placed.value());
        }
        return Result<Renamed>::failure(write_error_text(err));
    }
    Result<Done> flushed = flush_placed(placed.value(), to);
    return Renamed{flushed ? std::string() : flushed.error()};
}

Result<Done> flush_at_name(const fs::path& file) {
    Result<int> placed = open_to_flush(file);
    if (!placed) {
        // Taken away at once by its reader: only its folder is left to flush.
        Result<bool> there = name_taken(file);
        if (!there || there.value()) {
            return Result<Done>::failure(placed.error());
        }
        placed = -1;
    }
    return flush_placed(placed.value(), file);
}

namespace {

// Whether a refused hard link says only that none can be made here: a file
// system without them (FAT through FUSE), one file's count full, or the
// system refusing to link another user's file (protected hard links).
bool no_link_here(int err) {
    return err == EPERM || err == EMLINK || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP ||
           err == ENOSYS;
}

// The bytes and permission bits of the regular file at `file` in a new file
// `kept`, on disk before it is used; a link is copied as a link.
Result<Done> copy_beside(const fs::path& file, const fs::path& kept, int link_error) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        return Result<Done>::failure(std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path to = fs::read_symlink(file, ec);
        if (ec) {
            return Result<Done>::failure(std::strerror(ec.value()));
        }
        if (::symlink(to.c_str(), kept.c_str()) != 0) {
            return Result<Done>::failure(std::strerror(errno));
        }
        return Done{};
    }
    if (!S_ISREG(st.st_mode)) {
        return Result<Done>::failure(std::strerror(link_error));
    }
    int in = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return Result<Done>::failure(std::strerror(errno));
    }
    int out = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Result<Done>::failure(std::strerror(err));
    }
    std::string error;
    std::vector<char> chunk(size_t{1} << 16);
    for (;;) {
        ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        error = write_all(out, std::string_view(chunk.data(), static_cast<size_t>(n)));
        if (!error.empty()) {
            break;
        }
    }
    if (error.empty() && ::fchmod(out, st.st_mode & 07777) != 0) {
        error = std::strerror(errno);
    }
    if (error.empty() && ::fsync(out) != 0) {
        error = std::strerror(errno);
    }
    ::close(in);
    if (::close(out) != 0 && error.empty()) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        ::unlink(kept.c_str());
        return Result<Done>::failure(error);
    }
    return Done{};
}

}  // namespace

Result<Done> keep_beside(const fs::path& file, const fs::path& kept) {
    // link() itself never follows a link at `file`.
    if (::link(file.c_str(), kept.c_str()) == 0) {
        return Done{};
    }
    const int err = errno;
    if (!no_link_here(err)) {
        return Result<Done>::failure(write_error_text(err));
    }
    return copy_beside(file, kept, err);
}

Result<Done> remove_name(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && !error_means_absent(errno)) {
        return Result<Done>::failure(write_error_text(errno));
    }
    return Done{};
}

Result<Done> check_name_changeable(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (error_means_absent(errno)) {
            return Done{};
        }
        return Result<Done>::failure(std::strerror(errno));
    }
    fs::path folder = path.parent_path();
    struct stat dir {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
        return Result<Done>::failure(std::strerror(errno));
    }
    // The system's own rule, the superuser standing for whoever may pass it.
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir.st_uid != me) {
        return Result<Done>::failure(std::strerror(EPERM));
    }
    return Done{};
}

Result<bool> name_taken(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        return true;
    }
    if (error_means_absent(errno)) {
        return false;
    }
    return Result<bool>::failure(std::strerror(errno));
}

Result<Done> flush_folder_of(const fs::path& file) {
    return sync_folders(file);
}

// Only Windows lets a program keep others from a file it holds.
Result<bool> held_by_another_program(const fs::path&) {
    return false;
}

}  // namespace pelorin
