#include "src/app/finestra/update_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "src/app/finestra/dialogs_ui.h"
#include "src/app/finestra/panels_ui.h"
#include "src/app/input.h"
#include "src/app/piattaforma/appearance.h"
#include "src/app/piattaforma/config_dir.h"
#include "src/app/piattaforma/handoff.h"
#include "src/app/update.h"
#include "src/pagine/pages_ui.h"

namespace pelorin {

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

constexpr float MIN_BAR_HEIGHT = 20.0f;
constexpr float MENU_WIDTH = 104.0f;
constexpr float SIDE_DEFAULT_WIDTH = 310.0f;
constexpr float SIDE_MIN_WIDTH = 260.0f;
constexpr float SIDE_MAX_WIDTH = 480.0f;
constexpr float DIVIDER_WIDTH = 4.0f;
// Room the central area keeps for its buttons, list and picture.
constexpr float CENTRAL_MIN_WIDTH = 200.0f;

class App final : public AppHooks {
public:
    explicit App(std::unique_ptr<AppState> state) : state_(std::move(state)) {
        // A still click on a number field lets the user type the number, so
        // what is typed next goes to the field and not to the shortcuts.
        ImGui::GetIO().ConfigDragClickToInputText = true;
    }

    void update(Frame& frame) override {
        AppState& s = *state_;
        run_tick(s, frame.now, frame.commands, program_config_dir());
        handle_close_request(s, frame.input.close_requested, frame.commands);
        poll_job(s, frame.commands);
        // Noted before anything is drawn: a text field of the last frame
        // still has the keyboard, a number field is still being dragged or
        // typed into; either way the single-key shortcuts stand back.
        handle_frame_input(s, frame.input,
                           ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive());
        sync_textures(s, frame.textures);
        draw_panels(s, frame);
        draw_chooser_window(s, frame);
        draw_dialogs(s, frame);
        slow_polling(s, frame.commands);
    }

    void on_exit() override { remove_instance_marker(); }

private:
    // A bar as tall as its contents were last frame (at least 20 points).
    float bar_height(float measured) const { return std::max(MIN_BAR_HEIGHT, measured); }

    void remember_height(float& slot, float height, Frame& frame) {
        if (std::fabs(slot - height) > 0.5f) {
            slot = height;
            frame.commands.request_repaint();  // lay out again with the new size
        }
    }

    void draw_panels(AppState& s, Frame& frame) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImVec2 origin = vp->WorkPos;
        ImVec2 size = vp->WorkSize;
        float top = bar_height(toolbar_height_);
        float bottom = bar_height(status_height_);

        ImGui::SetNextWindowPos(origin);
        ImGui::SetNextWindowSize(ImVec2(size.x, top));
        if (ImGui::Begin("barra", nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar)) {
            draw_toolbar(s, frame);
            remember_height(toolbar_height_,
                            ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y -
                                ImGui::GetStyle().ItemSpacing.y,
                            frame);
        }
        ImGui::End();

        ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y + size.y - bottom));
        ImGui::SetNextWindowSize(ImVec2(size.x, bottom));
        if (ImGui::Begin("stato", nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar)) {
            draw_status_bar(s, frame);
            remember_height(status_height_,
                            ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y -
                                ImGui::GetStyle().ItemSpacing.y,
                            frame);
        }
        ImGui::End();

        float middle_top = origin.y + top;
        float middle_height = std::max(1.0f, size.y - top - bottom);
        ImGui::SetNextWindowPos(ImVec2(origin.x, middle_top));
        ImGui::SetNextWindowSize(ImVec2(MENU_WIDTH, middle_height));
        // Scrolls with the wheel when the window is low, never with a bar that
        // would cover the tabs.
        if (ImGui::Begin("menu", nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar)) {
            draw_page_tabs(s, frame);
        }
        ImGui::End();

        // The panel gives way to the central area's controls where the window
        // is small or the writing large, down to its own narrowest; the width
        // the user chose comes back when there is room again.
        float side_x = origin.x + MENU_WIDTH;
        const float side_width = std::clamp(
            side_width_, SIDE_MIN_WIDTH,
            std::max(SIDE_MIN_WIDTH, size.x - MENU_WIDTH - DIVIDER_WIDTH - CENTRAL_MIN_WIDTH));
        ImGui::SetNextWindowPos(ImVec2(side_x, middle_top));
        ImGui::SetNextWindowSize(ImVec2(side_width, middle_height));
        if (ImGui::Begin("scelte", nullptr, PANEL_FLAGS)) {
            ImGui::PushItemWidth(SLIDER_WIDTH);
            draw_side_panel(s, frame);
            ImGui::PopItemWidth();
        }
        ImGui::End();

        // The side panel's width is dragged at its right edge.
        float divider_x = side_x + side_width;
        ImGui::SetNextWindowPos(ImVec2(divider_x, middle_top));
        ImGui::SetNextWindowSize(ImVec2(DIVIDER_WIDTH, middle_height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        if (ImGui::Begin("##divisore", nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar)) {
            ImGui::InvisibleButton("##trascina", ImVec2(DIVIDER_WIDTH, middle_height));
            if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            }
            if (ImGui::IsItemActive()) {
                float delta = ImGui::GetIO().MouseDelta.x;
                if (delta != 0.0f) {
                    // Narrowed from where the edge is seen, though the panel
                    // gave way; widened, the width chosen before stays if larger.
                    float wanted = side_width + delta;
                    if (delta > 0.0f) {
                        wanted = std::max(wanted, side_width_);
                    }
                    side_width_ = std::clamp(wanted, SIDE_MIN_WIDTH, SIDE_MAX_WIDTH);
                }
            }
        }
        ImGui::End();
        ImGui::PopStyleVar(3);

        float central_x = divider_x + DIVIDER_WIDTH;
        ImGui::SetNextWindowPos(ImVec2(central_x, middle_top));
        ImGui::SetNextWindowSize(
            ImVec2(std::max(1.0f, origin.x + size.x - central_x), middle_height));
        ImVec4 ground = s.settings.scuro ? ImVec4(38 / 255.0f, 38 / 255.0f, 38 / 255.0f, 1.0f)
                                         : ImVec4(205 / 255.0f, 205 / 255.0f, 205 / 255.0f, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ground);
        if (ImGui::Begin("##centrale", nullptr, PANEL_FLAGS)) {
            draw_central_panel(s, frame);
        }
        ImGui::End();
        ImGui::PopStyleColor();
    }

    std::unique_ptr<AppState> state_;
    float toolbar_height_ = 40.0f;
    float status_height_ = 30.0f;
    float side_width_ = SIDE_DEFAULT_WIDTH;
};

}  // namespace

std::unique_ptr<AppHooks> make_app_hooks(std::unique_ptr<AppState> state) {
    return std::make_unique<App>(std::move(state));
}

}  // namespace pelorin
