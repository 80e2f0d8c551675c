/*
 * Readies the program before its first frame: the first-start shortcut, the font scan, the removal
 * of files left by killed runs and the first AppState. start_font_scan makes sure the slot still
 * gets an empty font list, set under its mutex, when the scan throws or no thread starts.
 */
#include "src/app/startup.h"

#include <thread>

#include "src/app/piattaforma/config_dir.h"
#include "src/app/piattaforma/environment.h"
#include "src/app/piattaforma/handoff.h"
#include "src/app/piattaforma/shortcut.h"
#include "src/scrittura/temp_names.h"
#include "src/vett/vectorize.h"

namespace pelorin {

bool first_start_shortcut_wanted(const Settings& settings) {
    // Unread settings cannot tell whether it was made.
    if (settings.collegamento_fatto || settings.file_unread) {
        return false;
    }
    if (environment_text("PELORIN_PROVE")) {
        return false;
    }
    // Without a place for it the files would land in whatever folder we were
    // started from; leave it to the settings page's button.
    return shortcut_place_known();
}

void first_start_shortcut(Settings& settings, const std::function<void()>& make_shortcut,
                          const std::function<void(const Settings&)>& save) {
    if (!first_start_shortcut_wanted(settings)) {
        return;
    }
    // The outcome is not looked at: the flag is saved either way, so a failed attempt is not
    // repeated at the next start.
    make_shortcut();
    settings.collegamento_fatto = true;
    save(settings);
}

void start_font_scan(const std::shared_ptr<FontListSlot>& slot, FontScan scan) {
    if (scan != nullptr) {
        try {
            // The lambda holds its own copy of the shared_ptr, so the slot outlives the caller's;
            // the detached thread is never joined.
            std::thread([slot, scan]() noexcept {
                try {
                    scan(slot);
                } catch (...) {
                    std::lock_guard lock(slot->mutex);
                    if (!slot->fonts) {
                        slot->fonts.emplace();
                    }
                }
            }).detach();
            return;
        } catch (...) {
            // no thread: carry on without fonts
        }
    }
    // Reached when scan is null or starting the thread threw.
    std::lock_guard lock(slot->mutex);
    slot->fonts.emplace();
}

void remove_leftovers_of_killed_runs(const std::filesystem::path& config_folder,
                                     const std::filesystem::path& handoff_folder) {
    remove_stale_temp_files(config_folder);
    tidy_handoff_folder(handoff_folder);
}

void remove_leftovers_of_killed_runs() {
    remove_leftovers_of_killed_runs(program_config_dir(), sibling_handoff_folder());
}

std::unique_ptr<AppState> make_app_state(const StartRequest& request, Settings settings,
                                         Clock::time_point now) {
    auto state = std::make_unique<AppState>(std::move(settings));
    state->text_content = MAKER_NAME;
    apply_vector_preset(state->vector_options, 0);
    state->status_text = READY_TEXT;
    state->next_tick = now;
    state->from_sibling = request.from_sibling;
    if (request.image_path) {
        spawn_open_job(*state, *request.image_path);
    }
    return state;
}

}  // namespace pelorin
