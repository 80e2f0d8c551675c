#pragma once

// Start-up of the window's program, apart from the window: the first-start
// shortcut, the font scan and the state the first frame sees.

#include <filesystem>
#include <functional>
#include <memory>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/command_line.h"
#include "src/app/piattaforma/frame.h"

namespace pelorin {

// Whether the first-start shortcut is to be made now: not yet made, no
// PELORIN_PROVE in the environment (any valid text, the empty one included,
// holds it back) and a place to put it (shortcut_place_known()).
bool first_start_shortcut_wanted(const Settings& settings);

// Makes the shortcut when wanted (its outcome does not matter), then records
// that it was made and saves the settings.
void first_start_shortcut(Settings& settings, const std::function<void()>& make_shortcut,
                          const std::function<void(const Settings&)>& save);

// The font discovery: fills the slot once on a detached thread.
using FontScan = void (*)(std::shared_ptr<FontListSlot> slot);
// Starts `scan` on its own thread; without one (or when no thread can be had)
// the slot gets an empty list at once, so nothing waits for fonts forever.
void start_font_scan(const std::shared_ptr<FontListSlot>& slot, FontScan scan);

// Removes what killed runs left in the program's own folders: the temporary
// files of dead processes in the configuration folder and the sibling's
// hand-off folder. Nothing else there is touched.
void remove_leftovers_of_killed_runs(const std::filesystem::path& config_folder,
                                     const std::filesystem::path& handoff_folder);
void remove_leftovers_of_killed_runs();

// The state of the first frame: the settings' batch options, preset row 0,
// the ready text, the tick due at `now`, the sibling flag, and the command
// line's image being opened.
std::unique_ptr<AppState> make_app_state(const StartRequest& request, Settings settings,
                                         Clock::time_point now);

}  // namespace pelorin
