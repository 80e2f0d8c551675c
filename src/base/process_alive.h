#pragma once

// Whether a process of this computer still runs, one form per system.

namespace pelorin {

// True while a process with this id runs, also one we may not signal or
// inspect; false only when the system says there is none. Ids below 1 count
// as running, so nothing is ever taken for dead by mistake.
bool process_running(long pid);

}  // namespace pelorin
