#pragma once

// Watches the writer's flushes, renames and removals: a test program that
// includes this header (one file per program) gets these definitions in
// place of the C library's, which note each call in `calls()` and pass it
// on. The next rename to a name ending in `failing_rename_to()` fails
// instead, once. Folders under `fat_under()` tell fstatfs they are FAT.

#include <dlfcn.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/tests/said_fat.h"

namespace watched {

inline std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

inline std::string& failing_rename_to() {
    static std::string end;
    return end;
}

using pelorin::test_support::fat_under;

inline std::string fd_path(int fd) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
}

}  // namespace watched

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    watched::calls().push_back("fsync " + watched::fd_path(fd));
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fdatasync"));
    watched::calls().push_back("fdatasync " + watched::fd_path(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Fn = int (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "rename"));
    const std::string& failing = watched::failing_rename_to();
    if (!failing.empty() && std::string_view(to).ends_with(failing)) {
        watched::failing_rename_to().clear();
        errno = EIO;
        return -1;
    }
    watched::calls().push_back(std::string("rename ") + from + " " + to);
    return real(from, to);
}

extern "C" int unlink(const char* path) noexcept {
    using Fn = int (*)(const char*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "unlink"));
    watched::calls().push_back(std::string("unlink ") + path);
    return real(path);
}

extern "C" int fstatfs(int fd, struct statfs* info) {
    using Fn = int (*)(int, struct statfs*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fstatfs"));
    const int r = real(fd, info);
    if (r == 0) {
        pelorin::test_support::say_fat_under(watched::fd_path(fd), info);
    }
    return r;
}
