#include <signal.h>
#include <sys/types.h>

#include <cerrno>

#include "src/base/process_alive.h"

namespace pelorin {

bool process_running(long pid) {
    if (pid < 1 || pid != static_cast<long>(static_cast<pid_t>(pid))) {
        return true;
    }
    // Signal 0 only asks: EPERM means the process exists but is another user's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace pelorin
