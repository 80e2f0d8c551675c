#pragma once

// The frame's keys, clipboard events and dropped files turned into document
// operations.

#include <string>
#include <vector>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/frame.h"

namespace pelorin {

inline constexpr float ZOOM_MIN = 0.02f;
inline constexpr float ZOOM_MAX = 40.0f;

// Step 4 as a whole: nothing happens while the file chooser or one of the
// questions is open. `widget_focused`: a text field has the keyboard, so
// most shortcuts stand back.
void handle_frame_input(AppState& state, const FrameInput& input, bool widget_focused);

// The events alone, in order; a paste is done once at the end.
void handle_events(AppState& state, const std::vector<InputEvent>& events, bool widget_focused);

// Delete: the selected pixels become transparent, as one history step.
void clear_selection_area(AppState& state);

// Dropped files: queued on the Converti page, else the first image opened.
void handle_dropped_paths(AppState& state, const std::vector<std::string>& paths);

// Ctrl+O and the open buttons: the chooser for one image to open, replacing
// any open chooser.
void open_image_chooser_for(AppState& state);

}  // namespace pelorin
