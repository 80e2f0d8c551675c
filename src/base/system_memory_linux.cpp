/*
 * Linux form: the page count times the page size, both asked of sysconf.
 */
#include <unistd.h>

#include "src/base/system_memory.h"

namespace pelorin {

uint64_t physical_memory_bytes() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page = ::sysconf(_SC_PAGESIZE);
    // Either may be -1 when unknown.
    if (pages <= 0 || page <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

}  // namespace pelorin
