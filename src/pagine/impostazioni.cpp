/*
 * Keeps the settings page's values in range, decides after each frame whether they must be saved
 * or the appearance redrawn, and builds the page's text lines. end_settings_frame is the per-frame
 * step: it clamps, compares with `before` and saves only when something changed.
 */
#include "src/pagine/impostazioni.h"

#include <algorithm>
#include <cmath>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/config_dir.h"
#include "src/app/piattaforma/handoff.h"
#include "src/base/text_utf8.h"

namespace pelorin {

namespace {

float clamp_or(float value, float lo, float hi, float fallback) {
    // std::clamp would return NaN unchanged, so NaN takes the default instead.
    if (std::isnan(value)) {
        return fallback;
    }
    return std::clamp(value, lo, hi);
}

}  // namespace

void clamp_page_settings(Settings& settings) {
    const Settings defaults;
    settings.zoom_testo =
        clamp_or(settings.zoom_testo, ZOOM_TESTO_MIN, ZOOM_TESTO_MAX, defaults.zoom_testo);
    settings.dpi = clamp_or(settings.dpi, DPI_MIN, DPI_MAX, defaults.dpi);
    settings.qualita = std::clamp(settings.qualita, QUALITA_PAGE_MIN, QUALITA_PAGE_MAX);
}

float zoom_testo_step(float value) {
    // Snaps to steps of 0.05: 1.13 × 20 = 22.6, rounded to 23, gives 1.15, which is then held
    // within the zoom range.
    return std::clamp(std::round(value * 20.0f) / 20.0f, ZOOM_TESTO_MIN, ZOOM_TESTO_MAX);
}

SettingsChange settings_change(const Settings& before, const Settings& after) {
    SettingsChange change;
    change.save = !(before == after);
    change.appearance = before.scuro != after.scuro || before.zoom_testo != after.zoom_testo;
    return change;
}

SettingsChange end_settings_frame(const Settings& before, Settings& settings) {
    // Clamping first means a value pulled into range counts as a change and is saved.
    clamp_page_settings(settings);
    SettingsChange change = settings_change(before, settings);
    if (change.save) {
        save_settings(settings);
    }
    return change;
}

void report_shortcut(AppState& state, const Result<std::string>& made) {
    if (made) {
        state.status_text = "Collegamento creato: " + made.value();
    } else {
        state.error_text = made.error();
    }
}

std::string handoff_folder_line() {
    return "Le immagini mandate a Nodaria vanno in:\n" + lossy_path_text(sibling_handoff_folder());
}

std::string program_line(const std::string& location) {
    return "Questo programma: " + location;
}

std::string settings_folder_line() {
    return "Impostazioni: " + lossy_path_text(program_config_dir());
}

}  // namespace pelorin
