#pragma once

// Running the peer programs the benchmarks compare with. A peer that is
// missing, or a stand-in under the peer's name, makes the benchmark skip with
// a message instead of measuring something else.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace bench_peers {

// What `command` prints on its standard output (and error), up to 4 KiB.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 512> chunk{};
    size_t n = 0;
    while (out.size() < 4096 && (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        out.append(chunk.data(), n);
    }
    ::pclose(pipe);
    return out;
}

// ImageMagick's convert: /usr/bin/convert, else a convert on PATH, each only
// when its version text names ImageMagick.
inline const std::optional<std::string>& imagemagick_convert() {
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        for (const char* candidate : {"/usr/bin/convert", "convert"}) {
            if (output_of(std::string(candidate) + " -version").find("ImageMagick") !=
                std::string::npos) {
                return std::string(candidate);
            }
        }
        return std::nullopt;
    }();
    return found;
}
inline constexpr const char* NO_IMAGEMAGICK =
    "ImageMagick's convert is not installed (a convert that is not ImageMagick does not count)";

inline bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Wall seconds of a shell command; negative when it fails.
inline double seconds_of(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) {
        return -1.0;
    }
    return std::chrono::duration<double>(end - start).count();
}

// Processor seconds (user and system) that finished children have used so far.
inline double children_cpu_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory in MiB of a shell command (the shell's own included,
// which is small); negative when it fails.
inline double peak_mib_of(const std::string& command) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1.0;
    }
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1.0;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench_peers
