#pragma once

// How much memory the computer has, for budgets that must fit smaller
// machines too.

#include <cstdint>

namespace pelorin {

// The physical memory in bytes; 0 when the system does not say.
uint64_t physical_memory_bytes();

}  // namespace pelorin
