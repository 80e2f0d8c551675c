#include <windows.h>

#include "src/base/process_alive.h"

namespace pelorin {

bool process_running(long pid) {
    if (pid < 1) {
        return true;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // No such process gives an invalid parameter; anything else (access
        // denied) means it exists.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    bool running = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

}  // namespace pelorin
