#pragma once

// The id of a process that has just ended: a child that exits at once and
// is reaped. Until the system hands the id out again, nothing runs under it.

#include <sys/wait.h>
#include <unistd.h>

namespace pelorin::test_support {

inline long dead_pid() {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<long>(child);
}

}  // namespace pelorin::test_support
