/*
 * Answers the file system questions on Linux through stat, opendir and read. The _or_error forms
 * tell absence (ENOENT, ENOTDIR) apart from other failures, while the plain forms fold every
 * failure into absence. Reading opens the file without blocking and checks through fstat on the
 * open descriptor that it is regular before any bytes are read.
 */
#include "src/base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelorin {

bool error_means_absent(unsigned long code) {
    return code == ENOENT || code == ENOTDIR;
}

Result<FileKind> file_kind_or_error(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a link's target is classified; errno is read right after the failing
    // call.
    if (::stat(path.c_str(), &st) != 0) {
        if (error_means_absent(errno)) {
            return FileKind::Missing;
        }
        return Result<FileKind>::failure(std::strerror(errno));
    }
    if (S_ISREG(st.st_mode)) {
        return FileKind::Regular;
    }
    // Anything else, such as a socket or device, is Other.
    return S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
}

FileKind file_kind(const std::filesystem::path& path) {
    Result<FileKind> kind = file_kind_or_error(path);
    return kind ? kind.value() : FileKind::Missing;
}

Result<std::optional<FileIdentity>> file_identity_or_error(const std::filesystem::path& path) {
    using Identity = Result<std::optional<FileIdentity>>;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error_means_absent(errno)) {
            return Identity(std::nullopt);
        }
        return Identity::failure(std::strerror(errno));
    }
    return Identity(
        FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    Result<std::optional<FileIdentity>> id = file_identity_or_error(path);
    return id ? id.value() : std::nullopt;
}

std::optional<std::vector<std::string>> folder_names(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returning null ends the loop both at the folder's end and on an error, so a read
    // error yields the names gathered so far.
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) {
            names.emplace_back(n);
        }
    }
    ::closedir(dir);
    return names;
}

std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                    uint64_t max_bytes) {
    // O_NONBLOCK keeps open from waiting on a FIFO; the type is then checked on this descriptor,
    // so the file checked is the one read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat st {};
    // A size above max_bytes gives none without reading; for example, a limit of 100 rejects a
    // 101-byte file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<uint64_t>(st.st_size) <= max_bytes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        size_t got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A read interrupted by a signal is repeated.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) {
                failed = true;  // cut short since the size was taken
                break;
            }
            got += static_cast<size_t>(n);
        }
        // Only the size taken at opening is read; bytes appended afterwards are ignored.
        if (!failed) {
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

bool path_fits_system(std::string_view) {
    return true;
}

}  // namespace pelorin
