#pragma once

// The program's window: the application state driven frame by frame.

#include <memory>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

std::unique_ptr<AppHooks> make_app_hooks(std::unique_ptr<AppState> state);

}  // namespace pelorin
