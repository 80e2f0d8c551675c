/*
 * Linux form: the id getpid gives, widened to 64 bits.
 */
#include "src/base/process_id.h"

#include <unistd.h>

namespace pelorin {

int64_t current_process_id() {
    return static_cast<int64_t>(::getpid());
}

}  // namespace pelorin
