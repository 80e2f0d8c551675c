#include "src/app/finestra/dialogs_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <span>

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

void draw_discard_confirm(AppState& state, DocumentAction action) {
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

void draw_close_confirm(AppState& state, Frame& frame) {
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

// A question: asked while `waiting` holds, answered by its contents.
struct Question {
    const char* title;
    std::function<bool()> waiting;
    std::function<void()> contents;
};

// What the toolkit still holds open at this level for a question no longer
// asked (answered, or withdrawn, last frame) goes, with all above it. Any
// other popup there (a list of another window) stays.
void close_unasked(std::span<const Question> questions) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const int level = g.BeginPopupStack.Size;
    if (g.OpenPopupStack.Size <= level) {
        return;
    }
    for (const Question& q : questions) {
        if (g.OpenPopupStack[level].PopupId == ImGui::GetID(q.title)) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
}

// The questions waiting from `first` on, each opened inside the one before
// it: the toolkit keeps them stacked with the last in front, and, being
// modal, nothing behind the front one takes a click until it is answered.
void ask(std::span<const Question> questions, size_t first, WindowCommands& commands) {
    size_t i = first;
    while (i < questions.size() && !questions[i].waiting()) {
        ++i;
    }
    if (i == questions.size()) {
        close_unasked(questions);
        return;
    }
    const Question& q = questions[i];
    if (!ImGui::IsPopupOpen(q.title)) {
        ImGui::OpenPopup(q.title);  // replaces whatever this level held
    }
    centre_next_window();
    // The background of an ordinary window, as these windows always had.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImGui::GetStyleColorVec4(ImGuiCol_WindowBg));
    const bool shown = ImGui::BeginPopupModal(q.title, nullptr, DIALOG_FLAGS);
    ImGui::PopStyleColor();
    if (!shown) {
        return;
    }
    if (ImGui::IsWindowAppearing()) {
        commands.request_repaint();  // it measures itself unseen in its first frame
    }
    q.contents();
    if (q.waiting()) {
        ask(questions, i + 1, commands);
    } else {
        ImGui::CloseCurrentPopup();  // answered: gone this frame, not the next
    }
    ImGui::EndPopup();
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
    // Lowest first: "Attenzione" comes in front of any question, as it
    // often reports what an answer below it led to.
    const Question questions[] = {
        {"Il file c'è già", [&] { return state.chooser && state.chooser->pending_overwrite; },
         [&] { act_on_chooser_result(state, overwrite_question(*state.chooser), false); }},
        {"Modifiche non salvate", [&] { return state.pending_action.has_value(); },
         [&] { draw_discard_confirm(state, *state.pending_action); }},
        {"Chiudere Pelorin?", [&] { return state.show_close_confirm; },
         [&] { draw_close_confirm(state, frame); }},
        {"Attenzione", [&] { return state.error_text.has_value(); },
         [&] { draw_error_dialog(state, frame); }},
    };
    ask(questions, 0, frame.commands);
}

}  // namespace pelorin
