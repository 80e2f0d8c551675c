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
    if (::stat(path.c_str(), &st) != 0) {
        if (error_means_absent(errno)) {
            return FileKind::Missing;
        }
        return Result<FileKind>::failure(std::strerror(errno));
    }
    if (S_ISREG(st.st_mode)) {
        return FileKind::Regular;
    }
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
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0) {
            names.emplace_back(n);
        }
    }
    ::closedir(dir);
    return names;
}

namespace {

// Every entry name of a folder, without "." and ".."; the system's error
// text when it cannot be read through.
Result<std::vector<std::string>> every_entry_name(const std::filesystem::path& folder) {
    using Names = Result<std::vector<std::string>>;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return Names::failure(std::strerror(errno));
    }
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string_view listed = entry->d_name;
        if (listed != "." && listed != "..") {
            names.emplace_back(listed);
        }
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        return Names::failure(std::strerror(err));
    }
    return names;
}

}  // namespace

Result<std::vector<std::string>> listed_names_of(const std::filesystem::path& path,
                                                 const NameKey& key, ListedFolders& listed) {
    const std::filesystem::path folder = listing_folder(path);
    const std::string name = path.filename().native();
    auto known = listed.folders.find(folder);
    if (known != listed.folders.end()) {
        std::vector<std::string> names = names_listed_as(known->second, name, key);
        if (!names.empty()) {
            return names;
        }
    }
    Result<std::vector<std::string>> all = every_entry_name(folder);
    if (!all) {
        return all;
    }
    known = listed.folders.insert_or_assign(folder, listed_folder_of(all.value(), key)).first;
    return names_listed_as(known->second, name, key);
}

std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                    uint64_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<uint64_t>(st.st_size) <= max_bytes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        size_t got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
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
