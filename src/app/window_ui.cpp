/*
 * Starts the event loop with a window titled from the product name, version and maker, and an
 * application that only asks to be repainted once a second. A start-up failure prints its error
 * text and gives exit status 1.
 */
#include "src/app/window_ui.h"

#include <imgui.h>

#include <cstdio>

#include "src/app/platform_ui.h"
#include "src/app/version.h"

namespace pelorin {

namespace {

// Until the application state lands: an empty window that closes on request.
class EmptyApp final : public AppHooks {
public:
    void update(Frame& frame) override {
        frame.commands.request_repaint_after(std::chrono::seconds(1));
    }
    void on_exit() override {}
};

}  // namespace

int run_window(StartRequest) {
    WindowOptions options;
    options.title = std::string(PRODUCT_NAME) + " " + VERSION + " – " + MAKER_NAME;
    options.app_id = "pelorin";
    // The loop calls the factory to make the app; the factory ignores its Frame.
    Result<Done> r = run_event_loop(options, [](Frame&) { return std::make_unique<EmptyApp>(); });
    if (!r) {
        std::fprintf(stderr, "Errore di avvio: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace pelorin
