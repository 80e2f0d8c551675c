/*
 * Windows form: the total physical memory that GlobalMemoryStatusEx reports.
 */
#include <windows.h>

#include "src/base/system_memory.h"

namespace pelorin {

uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    // The call needs the structure's size set first.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return status.ullTotalPhys;
}

}  // namespace pelorin
