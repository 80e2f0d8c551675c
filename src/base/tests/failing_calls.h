#pragma once

// Fails one system call on one path while the calls before and after it
// work, as a network folder's passing fault does (a real file system cannot
// fail only a check). A test program that includes this header (one file
// per program) gets these definitions in place of the C library's, for its
// own code and for the C++ library's file functions alike. The same calls
// can also make one folder ignore case as some mounted folders do (see
// case_ignoring_root), and folders say they are FAT (see fat_under).

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/base/tests/said_fat.h"

namespace failing {

struct Rule {
    std::string call;      // "stat", "lstat", "readlink", "lgetxattr", "fgetxattr", "fchmod",
                           // "faccessat", "rename", "renameat2", "link", "unlink", "remove",
                           // "read", "fsync" (a file's or a folder's), "openat"
    std::string path_end;  // the call's path ends so: an open file's for a descriptor,
                           // the new name for the renames and "link", the path from
                           // the folder it names for "openat" ("." is that folder)
    int error = EIO;       // 0: the call goes through, after `before`; END: a read
                           // meets the end of the file
    int skip = 0;          // matching calls let through first
    int times = 1;         // calls failed after those; -1: every one
    std::function<void(const std::string& path)> before;  // runs at each call it takes
    int seen = 0;
    int hit = 0;

    Rule(std::string call_, std::string path_end_, int error_ = EIO, int skip_ = 0, int times_ = 1)
        : call(std::move(call_)),
          path_end(std::move(path_end_)),
          error(error_),
          skip(skip_),
          times(times_) {}
};

inline constexpr int END = -1;

inline std::vector<Rule>& rules() {
    static std::vector<Rule> all;
    return all;
}

// Folders under this path (empty: none) tell fstatfs they are FAT.
using pelorin::test_support::fat_under;

// Clears the rules and fat_under at the end of a scope, however the test
// leaves it.
struct RulesCleared {
    ~RulesCleared() {
        rules().clear();
        fat_under().clear();
    }
};

// How many calls the rules took.
inline int hits() {
    int n = 0;
    for (const Rule& r : rules()) {
        n += r.hit;
    }
    return n;
}

// Kills this process right before its `at`-th change of a name under
// `folder` (a new name, a rename or a removal; the first is 0), so that the
// changes before it are all that happened: a crash, a power cut or a logout
// at that point.
inline std::vector<Rule> killed_at(const std::string& folder, int at) {
    auto count = std::make_shared<int>(0);
    std::vector<Rule> killing;
    for (const char* call : {"link", "rename", "renameat2", "unlink", "remove"}) {
        Rule rule(call, "", 0, 0, -1);
        rule.before = [folder, at, count](const std::string& path) {
            if (path.rfind(folder, 0) == 0 && (*count)++ == at) {
                ::_exit(0);
            }
        };
        killing.push_back(rule);
    }
    return killing;
}

inline bool& inside() {
    thread_local bool busy = false;
    return busy;
}

template <class Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

inline std::string fd_path(int fd) {
    using Readlink = ssize_t (*)(const char*, char*, size_t);
    static Readlink readlink_real = real<Readlink>("readlink");
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink_real(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The path an openat reaches, for the rules: `path` from the folder open in `at`.
inline std::string path_at(int at, const char* path) {
    if (at == AT_FDCWD || path[0] == '/') {
        return path;
    }
    const std::string folder = fd_path(at);
    return std::string(path) == "." ? folder : folder + "/" + path;
}

// The errno to fail with, 0 to go on (after a `before` that asked for it).
inline int fails(const char* call, const std::string& path) {
    if (inside()) {
        return 0;
    }
    inside() = true;
    int error = 0;
    for (Rule& r : rules()) {
        if (r.call != call || path.size() < r.path_end.size() ||
            path.compare(path.size() - r.path_end.size(), r.path_end.size(), r.path_end) != 0) {
            continue;
        }
        ++r.seen;
        if (r.seen <= r.skip || (r.times >= 0 && r.hit >= r.times)) {
            continue;
        }
        ++r.hit;
        if (r.before) {
            r.before(path);
        }
        error = r.error;
        break;
    }
    inside() = false;
    return error;
}

// Under this folder (empty: nowhere) names behave as on a folder that
// ignores case but numbers each spelling of a name apart, as FUSE drivers of
// FAT and exFAT and network shares of such a server do: a name not listed
// so reaches the entry listed under another spelling (ASCII letters compared
// without case), a rename onto it replaces that entry, and stat gives each
// spelling its own inode number.
inline std::string& case_ignoring_root() {
    static std::string root;
    return root;
}

// The path of the entry `path` reaches: itself, or the listed spelling.
inline std::string listed_path(const char* path) {
    const std::string& root = case_ignoring_root();
    const std::string p = path;
    if (root.empty() || p.compare(0, root.size() + 1, root + "/") != 0) {
        return p;
    }
    using Lstat = int (*)(const char*, struct stat*);
    static Lstat lstat_real = real<Lstat>("lstat");
    struct stat st {};
    const size_t slash = p.rfind('/');
    if (lstat_real(path, &st) == 0 || slash == std::string::npos) {
        return p;
    }
    const std::string folder = p.substr(0, slash);
    const std::string name = p.substr(slash + 1);
    std::string found = p;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
                found = folder + "/" + entry->d_name;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

// A spelling's own inode number: the entry's, moved by its name.
inline void number_spelling(const char* path, const std::string& listed, struct stat* st) {
    if (listed != path) {
        st->st_ino += 1 + (std::hash<std::string>{}(path)&0xFFFFFF) * 2;
    }
}

}  // namespace failing

#define FAILING_CALL(call, path)                              \
    if (!failing::rules().empty()) {                          \
        if (int failing_errno = failing::fails(call, path)) { \
            if (failing_errno == failing::END) {              \
                return 0;                                     \
            }                                                 \
            errno = failing_errno;                            \
            return -1;                                        \
        }                                                     \
    }

extern "C" int stat(const char* path, struct stat* st) noexcept {
    FAILING_CALL("stat", path);
    static auto fn = failing::real<int (*)(const char*, struct stat*)>("stat");
    const std::string listed = failing::listed_path(path);
    const int r = fn(listed.c_str(), st);
    if (r == 0) {
        failing::number_spelling(path, listed, st);
    }
    return r;
}

extern "C" int lstat(const char* path, struct stat* st) noexcept {
    FAILING_CALL("lstat", path);
    static auto fn = failing::real<int (*)(const char*, struct stat*)>("lstat");
    const std::string listed = failing::listed_path(path);
    const int r = fn(listed.c_str(), st);
    if (r == 0) {
        failing::number_spelling(path, listed, st);
    }
    return r;
}

extern "C" ssize_t readlink(const char* path, char* buf, size_t size) noexcept {
    FAILING_CALL("readlink", path);
    static auto fn = failing::real<ssize_t (*)(const char*, char*, size_t)>("readlink");
    return fn(failing::listed_path(path).c_str(), buf, size);
}

extern "C" ssize_t lgetxattr(const char* path, const char* name, void* value,
                             size_t size) noexcept {
    FAILING_CALL("lgetxattr", path);
    static auto fn =
        failing::real<ssize_t (*)(const char*, const char*, void*, size_t)>("lgetxattr");
    return fn(failing::listed_path(path).c_str(), name, value, size);
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) noexcept {
    FAILING_CALL("fgetxattr", failing::fd_path(fd));
    static auto fn = failing::real<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
    return fn(fd, name, value, size);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    FAILING_CALL("fchmod", failing::fd_path(fd));
    static auto fn = failing::real<int (*)(int, mode_t)>("fchmod");
    return fn(fd, mode);
}

extern "C" int faccessat(int dirfd, const char* path, int mode, int flags) noexcept {
    FAILING_CALL("faccessat", path);
    static auto fn = failing::real<int (*)(int, const char*, int, int)>("faccessat");
    return fn(dirfd, failing::listed_path(path).c_str(), mode, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    FAILING_CALL("rename", to);
    static auto fn = failing::real<int (*)(const char*, const char*)>("rename");
    return fn(failing::listed_path(from).c_str(), failing::listed_path(to).c_str());
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
    FAILING_CALL("renameat2", to);
    static auto fn =
        failing::real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return fn(from_dir, failing::listed_path(from).c_str(), to_dir,
              failing::listed_path(to).c_str(), flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
    FAILING_CALL("link", to);
    static auto fn = failing::real<int (*)(const char*, const char*)>("link");
    return fn(failing::listed_path(from).c_str(), failing::listed_path(to).c_str());
}

extern "C" int remove(const char* path) noexcept {
    FAILING_CALL("remove", path);
    static auto fn = failing::real<int (*)(const char*)>("remove");
    return fn(failing::listed_path(path).c_str());
}

extern "C" int unlink(const char* path) noexcept {
    FAILING_CALL("unlink", path);
    static auto fn = failing::real<int (*)(const char*)>("unlink");
    return fn(failing::listed_path(path).c_str());
}

extern "C" int fsync(int fd) {
    FAILING_CALL("fsync", failing::fd_path(fd));
    static auto fn = failing::real<int (*)(int)>("fsync");
    return fn(fd);
}

extern "C" int openat(int at, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list more;
        va_start(more, flags);
        mode = va_arg(more, mode_t);
        va_end(more);
    }
    FAILING_CALL("openat", failing::path_at(at, path));
    static auto fn = failing::real<int (*)(int, const char*, int, ...)>("openat");
    return fn(at, path, flags, mode);
}

extern "C" int fstatfs(int fd, struct statfs* info) noexcept {
    static auto fn = failing::real<int (*)(int, struct statfs*)>("fstatfs");
    const int r = fn(fd, info);
    if (r == 0) {
        pelorin::test_support::say_fat_under(failing::fd_path(fd), info);
    }
    return r;
}

extern "C" ssize_t read(int fd, void* buf, size_t size) {
    FAILING_CALL("read", failing::fd_path(fd));
    static auto fn = failing::real<ssize_t (*)(int, void*, size_t)>("read");
    return fn(fd, buf, size);
}

#undef FAILING_CALL
