#pragma once

// This process's resident memory as Linux reports it, for the benchmarks
// that state a peak beside their times.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace bench {

// A "/proc/self/status" figure in KiB ("VmHWM", "VmRSS"); -1 when absent.
inline long status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// Peak resident memory since the last reset, in MiB.
inline double peak_rss_mib() {
    const long kib = status_kib("VmHWM");
    return kib < 0 ? 0.0 : static_cast<double>(kib) / 1024.0;
}

// Restarts the peak counter, so the next figure measures what follows.
inline void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The resident bytes `step` adds at its peak, measured in a child; -1 when
// it failed.
template <class Step>
double held_bytes(Step step) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Free pages the parent's heap kept would hide what the encoder takes.
        ::malloc_trim(0);
        reset_peak_rss();
        const long before = status_kib("VmRSS");
        const bool ok = step();
        const long peak = status_kib("VmHWM");
        double held = ok ? double(peak - before) * 1024.0 : -1.0;
        [[maybe_unused]] ssize_t n = ::write(fds[1], &held, sizeof held);
        ::_exit(0);
    }
    ::close(fds[1]);
    double held = -1;
    if (child < 0 || ::read(fds[0], &held, sizeof held) != sizeof held) {
        held = -1;
    }
    ::close(fds[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    return held;
}

}  // namespace bench
