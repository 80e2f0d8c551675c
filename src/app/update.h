// app: the shell's per-frame logic: update, keys, drops, page changes, toolbar, tabs, dialogs and
// start-up.
#pragma once

// The deciding steps of the per-frame update, in frame order. The window code
// calls them around its drawing; they touch no window themselves, only the
// state, the window commands and the texture store they are handed.

#include <filesystem>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/frame.h"

namespace pelorin {

inline constexpr std::chrono::seconds TICK_PERIOD{1};
inline constexpr std::chrono::milliseconds JOB_POLL_PERIOD{100};
inline constexpr std::chrono::milliseconds SLOW_POLL_PERIOD{200};
inline constexpr uint32_t VECTOR_PREVIEW_MIN_WIDTH = 800;
inline constexpr uint32_t VECTOR_PREVIEW_MAX_WIDTH = 2400;

// Open, new image or close: asked first when a modified document is open,
// else carried out at once.
void request_document_action(AppState& state, DocumentAction action);

// Step 1: the one-second tick. Rewrites the instance marker in `folder` and,
// when nothing runs or waits, takes the sibling's open request from it.
void run_tick(AppState& state, Clock::time_point now, WindowCommands& commands,
              const std::filesystem::path& folder);

// Step 2: a close asked for by the window is held back (with the question)
// while the open image has unsaved changes.
void handle_close_request(AppState& state, bool close_requested, WindowCommands& commands);

// Step 3: the running job's result, if it has one.
void poll_job(AppState& state, WindowCommands& commands);

// Step 5: textures follow the data they show.
void sync_textures(AppState& state, TextureStore& textures);

// Step 7: what the chooser's result does, by its purpose. The close button
// of its window counts as `closed`.
void act_on_chooser_result(AppState& state, ChooserResult result, bool closed);

// Step 9: slow polling of the batch thread and the font list.
void slow_polling(AppState& state, WindowCommands& commands);

}  // namespace pelorin
