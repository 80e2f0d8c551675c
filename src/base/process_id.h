#pragma once

// This process's id, as the system numbers processes. One form per system.

#include <cstdint>

namespace pelorin {

int64_t current_process_id();

}  // namespace pelorin
