#pragma once

// How the writers on Windows take the system's refusals: one that passes (a
// scanner, an indexer or a backup holding a file for a moment) is tried
// again a few times, and a disk that takes no writes is named as such.
// Included only by *_windows.cpp.

#include <chrono>
#include <string>
#include <thread>

#include "src/base/win32_windows.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

// Another program holds the file for now.
inline bool is_held_refusal(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

// A refusal that may pass: a file held, or one being removed (a pending
// removal answers ERROR_ACCESS_DENIED until its last handle closes).
inline bool is_passing_refusal(DWORD err) {
    return is_held_refusal(err) || err == ERROR_ACCESS_DENIED;
}

// Runs `attempt` (true once it worked) again a few times, about a third of
// a second in all, while the refusal may pass and `gives_up(err)` does not
// say it is final. ERROR_SUCCESS, or the last error.
template <class Attempt, class GivesUp>
DWORD with_retries(Attempt attempt, GivesUp gives_up) {
    constexpr int ATTEMPTS = 5;
    DWORD err = ERROR_SUCCESS;
    for (int tried = 0; tried < ATTEMPTS; ++tried) {
        if (attempt()) {
            return ERROR_SUCCESS;
        }
        err = GetLastError();
        if (!is_passing_refusal(err) || tried + 1 == ATTEMPTS || gives_up(err)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 << tried));
    }
    return err;
}

// The system's text for a failed write, create, move or flush; a disk that
// takes no writes (a locked SD card) said as such.
inline std::string write_error_text(DWORD err) {
    return err == ERROR_WRITE_PROTECT ? std::string(READ_ONLY_DISK_TEXT) : windows_error_text(err);
}

}  // namespace pelorin
