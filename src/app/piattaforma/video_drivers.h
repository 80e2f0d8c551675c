#pragma once

// Which of the system's window systems to try, in order.

#include <string>

namespace pelorin {

// "x11,wayland"; Wayland only when `runtime_dir` (XDG_RUNTIME_DIR) names a
// folder: without one it cannot work, and its library would print a line of
// its own above our "Errore di avvio: …".
std::string video_drivers(const char* runtime_dir);

}  // namespace pelorin
