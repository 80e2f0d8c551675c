#pragma once

// Counts the folders opened for listing: a test program that includes this
// header (one file per program) gets these definitions in place of the C
// library's, for its own code and the C++ library's folder iterators alike,
// which note each folder in `listings()` and pass the call on.

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace counted {

inline std::mutex& listings_lock() {
    static std::mutex lock;
    return lock;
}

inline std::vector<std::string>& listings() {
    static std::vector<std::string> folders;
    return folders;
}

inline void note(const std::string& folder) {
    std::lock_guard hold(listings_lock());
    listings().push_back(std::filesystem::path(folder).lexically_normal().string());
}

// How many times `folder` was opened for listing since the last clear.
inline long listings_of(const std::filesystem::path& folder) {
    const std::string wanted = folder.lexically_normal().string();
    std::lock_guard hold(listings_lock());
    return std::count_if(listings().begin(), listings().end(), [&](const std::string& seen) {
        return seen == wanted || seen + "/" == wanted || seen == wanted + "/";
    });
}

inline void clear() {
    std::lock_guard hold(listings_lock());
    listings().clear();
}

inline std::string fd_path(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
}

}  // namespace counted

extern "C" DIR* opendir(const char* path) {
    using Fn = DIR* (*)(const char*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "opendir"));
    DIR* dir = real(path);
    if (dir != nullptr) {
        counted::note(path);
    }
    return dir;
}

extern "C" DIR* fdopendir(int fd) {
    using Fn = DIR* (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fdopendir"));
    DIR* dir = real(fd);
    if (dir != nullptr) {
        counted::note(counted::fd_path(fd));
    }
    return dir;
}
