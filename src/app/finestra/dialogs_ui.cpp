#include "src/app/finestra/dialogs_ui.h"

#include <imgui.h>

#include <algorithm>

#include "src/app/dialogs.h"
#include "src/app/update.h"
#include "src/sfogliatore/file_chooser_ui.h"

namespace pelorin {

namespace {

constexpr ImGuiWindowFlags DIALOG_FLAGS =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

void centre_next_window() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

void draw_error_dialog(AppState& state, Frame& frame) {
    centre_next_window();
    if (ImGui::Begin("Attenzione", nullptr, DIALOG_FLAGS)) {
        constexpr float WIDTH = 420.0f;
        ImGui::Dummy(ImVec2(WIDTH, 0.0f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + WIDTH);
        ImGui::TextUnformatted(state.error_text->c_str());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        if (ImGui::Button("  OK  ") || enter_pressed(frame.input.events)) {
            dismiss_error(state);
        }
    }
    ImGui::End();
}

void draw_discard_confirm(AppState& state, DocumentAction action) {
    centre_next_window();
    if (ImGui::Begin("Modifiche non salvate", nullptr, DIALOG_FLAGS)) {
        ImGui::TextUnformatted("L'immagine aperta ha modifiche non salvate. Le butto via?");
        std::optional<DiscardChoice> choice;
        if (ImGui::Button("Salva prima")) {
            choice = DiscardChoice::SaveFirst;
        }
        ImGui::SameLine();
        if (ImGui::Button("Butta via")) {
            choice = DiscardChoice::Discard;
        }
        ImGui::SameLine();
        if (ImGui::Button("Annulla")) {
            choice = DiscardChoice::Cancel;
        }
        if (choice) {
            discard_confirm_buttons(state, *choice, std::move(action));
        }
    }
    ImGui::End();
}

void draw_close_confirm(AppState& state, Frame& frame) {
    centre_next_window();
    if (ImGui::Begin("Chiudere Pelorin?", nullptr, DIALOG_FLAGS)) {
        ImGui::TextUnformatted("L'immagine ha modifiche non salvate.");
        std::optional<CloseChoice> choice;
        if (ImGui::Button("Salva")) {
            choice = CloseChoice::Save;
        }
        ImGui::SameLine();
        if (ImGui::Button("Chiudi senza salvare")) {
            choice = CloseChoice::CloseWithoutSaving;
        }
        ImGui::SameLine();
        if (ImGui::Button("Annulla")) {
            choice = CloseChoice::Cancel;
        }
        if (choice) {
            close_confirm_buttons(state, *choice, frame.commands);
        }
    }
    ImGui::End();
}

}  // namespace

void draw_chooser_window(AppState& state, Frame& frame) {
    if (!state.chooser) {
        return;
    }
    state.chooser->poll_thumbnails(frame.textures, frame.commands);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float w = std::min(0.9f * vp->WorkSize.x, 1100.0f);
    float h = std::min(0.8f * vp->WorkSize.y, 740.0f);
    centre_next_window();
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    bool open = true;
    ChooserResult result = chooser_result::Nothing{};
    // The title is the chooser's; the id after ### keeps one window for all.
    std::string title = state.chooser->title + "###sfogliatore";
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        result = draw_file_chooser(frame, w, h, *state.chooser);
    }
    ImGui::End();
    act_on_chooser_result(state, std::move(result), !open);
}

void draw_dialogs(AppState& state, Frame& frame) {
    if (state.error_text) {
        draw_error_dialog(state, frame);
    }
    if (state.pending_action) {
        draw_discard_confirm(state, *state.pending_action);
    }
    if (state.show_close_confirm) {
        draw_close_confirm(state, frame);
    }
}

}  // namespace pelorin
