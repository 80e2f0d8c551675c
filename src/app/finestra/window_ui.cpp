#include "src/app/finestra/window_ui.h"

#include "src/app/finestra/update_ui.h"
#include "src/app/piattaforma/appearance.h"
#include "src/app/piattaforma/embedded_images.h"
#include "src/app/piattaforma/font_folders.h"
#include "src/app/piattaforma/platform_ui.h"
#include "src/app/piattaforma/settings.h"
#include "src/app/piattaforma/shortcut.h"
#include "src/app/piattaforma/start_output.h"
#include "src/app/startup.h"
#include "src/base/version.h"
#include "src/testo/font_scan.h"

namespace pelorin {

namespace {

// Runs once, when the window and its drawing context exist.
std::unique_ptr<AppHooks> create_app(const StartRequest& request, Frame& frame) {
    remove_leftovers_of_killed_runs();
    Settings settings = load_settings();
    apply_appearance(frame.commands, settings);
    auto fonts = std::make_shared<FontListSlot>();
    start_font_scan(fonts, [](std::shared_ptr<FontListSlot> slot) {
        font_scan_job(std::move(slot), font_folders());
    });
    first_start_shortcut(
        settings, [] { (void)create_desktop_shortcut(); },
        [](const Settings& s) { save_settings(s); });
    std::unique_ptr<AppState> state = make_app_state(request, std::move(settings), frame.now);
    state->font_list_slot = std::move(fonts);
    // Made once the window exists: the X11 clipboard needs its display, the
    // Windows one its thread. Without one the state keeps its do-nothing
    // service.
    state->clipboard = make_system_clipboard();
    return make_app_hooks(std::move(state));
}

}  // namespace

int run_window(StartRequest request) {
    WindowOptions options;
    options.title = std::string(PRODUCT_NAME) + " " + VERSION + " – " + MAKER_NAME;
    options.app_id = "pelorin";
    options.icon = app_icon_rgba(APP_ICON_SIDE);
    Result<Done> r =
        run_event_loop(options, [&request](Frame& frame) { return create_app(request, frame); });
    if (!r) {
        report_start_error(r.error());
        return 1;
    }
    return 0;
}

}  // namespace pelorin
