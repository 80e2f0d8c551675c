#pragma once

// This process's resident memory as Linux reports it, for the benchmarks
// that state a peak beside their times.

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

}  // namespace bench
