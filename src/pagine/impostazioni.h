#pragma once

// The Impostazioni page's logic: the ranges its controls hold the settings
// in, what a frame's changes call for, and the texts of its lines.

#include <string>

#include "src/app/piattaforma/settings.h"
#include "src/base/result.h"

namespace pelorin {

struct AppState;

inline constexpr float ZOOM_TESTO_MIN = 0.8f;
inline constexpr float ZOOM_TESTO_MAX = 1.6f;
inline constexpr float DPI_MIN = 10.0f;
inline constexpr float DPI_MAX = 2400.0f;
// The quality slider starts higher than the file allows.
inline constexpr uint8_t QUALITA_PAGE_MIN = 30;
inline constexpr uint8_t QUALITA_PAGE_MAX = 100;

// Pulls the page's values into their controls' ranges; a value that is not
// a number becomes the default.
void clamp_page_settings(Settings& settings);

// The text-size slider moves in steps of 0.05.
float zoom_testo_step(float value);

// What the end of a frame does after comparing with the frame's start.
struct SettingsChange {
    bool save = false;        // any of the eleven values differs
    bool appearance = false;  // the theme or the text size differs
};
SettingsChange settings_change(const Settings& before, const Settings& after);

// The end of a frame of the page: pulls typed values back into range, then
// writes the settings file when anything differs from `before` (the frame's
// snapshot). The caller re-applies the appearance when told to.
SettingsChange end_settings_frame(const Settings& before, Settings& settings);

// The outcome of "Crea di nuovo il collegamento": the status on success,
// the warning window on failure.
void report_shortcut(AppState& state, const Result<std::string>& made);

std::string handoff_folder_line();
std::string program_line(const std::string& location);
std::string settings_folder_line();

}  // namespace pelorin
