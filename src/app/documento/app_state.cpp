#include "src/app/documento/app_state.h"

namespace pelorin {

AppState::AppState(Settings loaded) : settings(std::move(loaded)) {
    batch_options.extension = settings.formato;
    batch_options.quality = settings.qualita;
    batch_options.background = Rgb{255, 255, 255};
}

AppState::~AppState() {
    stop_display_job(*this);  // its thread holds only its own copy
    // The batch thread only holds its own references to the shared cells, so
    // letting it finish on its own is safe.
    if (batch_thread && batch_thread->joinable()) {
        batch_thread->detach();
    }
}

}  // namespace pelorin
