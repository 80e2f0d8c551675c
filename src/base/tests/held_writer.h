#pragma once

// Holds a writer at a chosen moment of a save, for a test that cuts the
// power there. A program that includes this header (one file per program)
// gets these fsync and rename in place of the C library's. Once armed for
// a path, the writer is held
//  - AfterPlaced: at the first fsync of a folder after an fsync of a file
//    at that path. On FAT the file's entry at its new name is then on the
//    disk and the removal of its temporary name is not, so that both
//    names hold one file;
//  - BeforePlaced: at a rename onto that path, before it happens.
// Held, it prints a line, tells `notify_fd` (one byte) and never returns.
// Keyed on the order of the calls, not on their count, so that more
// folder flushes, wherever they come, hold it at the same moment.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace held_writer {

// Printed, with what the writer was about to do, when it is held.
inline constexpr const char* HELD = "PELORIN-FAT: fermo prima di ";

enum class Moment { AfterPlaced, BeforePlaced };

struct Armed {
    std::string file;
    Moment moment = Moment::AfterPlaced;
    int notify_fd = -1;
    bool file_flushed = false;
};

inline Armed& armed() {
    static Armed state;
    return state;
}

inline void arm(const std::string& file, Moment moment, int notify_fd) {
    armed() = Armed{file, moment, notify_fd, false};
}

inline std::string fd_path(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

[[noreturn]] inline void hold(const std::string& about_to) {
    std::printf("%s%s\n", HELD, about_to.c_str());
    std::fflush(stdout);
    const char told = 1;
    (void)::write(armed().notify_fd, &told, 1);
    for (;;) {
        ::pause();
    }
}

}  // namespace held_writer

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    held_writer::Armed& armed = held_writer::armed();
    if (armed.file.empty() || armed.moment != held_writer::Moment::AfterPlaced) {
        return real(fd);
    }
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (folder && armed.file_flushed) {
        held_writer::hold("scrivere la cartella " + held_writer::fd_path(fd));
    }
    const int done = real(fd);
    if (!folder && held_writer::fd_path(fd) == armed.file) {
        armed.file_flushed = true;
    }
    return done;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Fn = int (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "rename"));
    const held_writer::Armed& armed = held_writer::armed();
    if (armed.moment == held_writer::Moment::BeforePlaced && !armed.file.empty() &&
        armed.file == to) {
        held_writer::hold(std::string("dare il nome ") + to);
    }
    return real(from, to);
}
