#include "src/app/window_ui.h"

#include <cstdio>

namespace pelorin {

// Stand-in until the window shell lands.
int run_window(StartRequest) {
    std::fprintf(stderr, "Errore di avvio: %s\n", "finestra non disponibile");
    return 1;
}

}  // namespace pelorin
