#pragma once

// What a write must not change behind an error: a file's bytes, mode and
// access ACL, and whether its name is a link and where to.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "src/base/tests/scratch.h"

namespace pelorin::test_support {

struct Snapshot {
    std::string bytes;
    mode_t mode = 0;
    std::string acl;
    std::optional<std::filesystem::path> link;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot_of(const std::filesystem::path& path) {
    Snapshot s;
    s.bytes = read_file(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        s.mode = st.st_mode & 07777;
    }
    char acl[256];
    ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    s.acl = n > 0 ? std::string(acl, static_cast<size_t>(n)) : std::string();
    if (std::filesystem::is_symlink(path)) {
        s.link = std::filesystem::read_symlink(path);
    }
    return s;
}

// A folder's default ACL that gives another user more than the file has.
inline std::string default_acl() {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 7, 0xFFFFFFFF}, {0x02, 6, 5002},       {0x04, 5, 0xFFFFFFFF},
        {0x10, 7, 0xFFFFFFFF}, {0x20, 5, 0xFFFFFFFF},
    };
    std::string bytes(4, '\0');
    bytes[0] = 2;  // version
    for (const Entry& e : entries) {
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    return bytes;
}

}  // namespace pelorin::test_support
