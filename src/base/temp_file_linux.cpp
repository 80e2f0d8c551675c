#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/base/temp_file.h"
#include "src/base/temp_names.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

std::string write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

// A symbolic link at the target stands for the file it names (kept by a
// dotfile manager, or a picture linked into another folder): that file is
// replaced and the link stays. A dangling link names the file to create. A
// link to anything but a regular file (a device, a FIFO, a folder) is itself
// replaced: what it names is never touched.
fs::path followed_target(const fs::path& target) {
    fs::path path = target;
    constexpr int MAX_LINKS = 40;  // as the system's own limit
    for (int i = 0; i < MAX_LINKS; ++i) {
        std::error_code ec;
        fs::file_status status = fs::symlink_status(path, ec);
        if (!fs::is_symlink(status)) {
            bool usable = fs::is_regular_file(status) || status.type() == fs::file_type::not_found;
            return usable ? path : target;
        }
        fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            return target;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return target;
}

// After the rename, the folder's new entry must reach the disk too.
void sync_folder(const fs::path& file) {
    fs::path folder = file.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // some file systems cannot; the file itself is on disk
        ::close(fd);
    }
}

}  // namespace

Result<fs::path> write_temp_file(const fs::path& target, std::string_view bytes, mode_t mode,
                                 DiskFlush flush) {
    fs::path real = followed_target(target);
    fs::path folder = real.parent_path();
    std::string name = real.filename().native();
    remove_stale_temp_files(folder, name);

    // A file being replaced passes on its permissions and group; one nobody
    // may write is refused rather than silently made writable.
    struct stat old {};
    bool replacing = ::stat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return Result<fs::path>::failure(READ_ONLY_TEXT);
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
            return Result<fs::path>::failure(std::strerror(errno));
        }
        if (replacing) {
            // The group first: changing it may clear the set-id bits.
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
            (void)::fchmod(fd, old.st_mode & 07777);
        }
        std::string error = write_all(fd, bytes);
        // On disk before the rename, so a power cut never leaves the target
        // empty or half written.
        if (error.empty() && flush == DiskFlush::Yes && ::fsync(fd) != 0) {
            error = std::strerror(errno);
        }
        if (::close(fd) != 0 && error.empty()) {
            error = std::strerror(errno);
        }
        if (!error.empty()) {
            ::unlink(temp.c_str());
            return Result<fs::path>::failure(error);
        }
        return temp;
    }
    return Result<fs::path>::failure(std::strerror(EEXIST));
}

Result<Done> move_temp_over(const fs::path& temp, const fs::path& target, DiskFlush flush) {
    fs::path real = followed_target(target);
    if (::rename(temp.c_str(), real.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Result<Done>::failure(std::strerror(err));
    }
    if (flush == DiskFlush::Yes) {
        sync_folder(real);
    }
    return Done{};
}

void discard_temp_file(const fs::path& temp) {
    ::unlink(temp.c_str());
}

}  // namespace pelorin
