#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "src/app/documento/paste.h"
#include "src/app/finestra/panels_ui.h"
#include "src/app/input.h"
#include "src/app/page_change.h"
#include "src/app/toolbar.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

constexpr float SEPARATOR_SPACING = 6.0f;

void separator() {
    ImGui::SameLine(0.0f, SEPARATOR_SPACING);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0.0f, SEPARATOR_SPACING);
}

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", text);
    }
}

bool button(const char* label, const char* hover, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label);
    tooltip(hover);
    ImGui::EndDisabled();
    return clicked && enabled;
}

// "➖" and "➕" are not in the interface's fonts: the signs are painted.
bool sign_button(const char* id, bool plus, const char* hover, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    float h = ImGui::GetFrameHeight();
    bool clicked = ImGui::Button(id, {h * 1.4f, h});
    ImVec2 a = ImGui::GetItemRectMin();
    ImVec2 b = ImGui::GetItemRectMax();
    ImVec2 c{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    float arm = std::max(3.0f, h * 0.26f);
    float thick = std::max(1.5f, h * 0.11f);
    ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);  // dimmed while disabled
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled({c.x - arm, c.y - thick * 0.5f}, {c.x + arm, c.y + thick * 0.5f}, col);
    if (plus) {
        painter->AddRectFilled({c.x - thick * 0.5f, c.y - arm}, {c.x + thick * 0.5f, c.y + arm},
                               col);
    }
    tooltip(hover);
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace

void draw_toolbar(AppState& state, Frame&) {
    ToolbarState t = toolbar_state(state);

    if (button("Apri", "Apri un'immagine (Ctrl+O)", true)) {
        open_image_chooser_for(state);
    }
    ImGui::SameLine();
    if (button("Salva", "Salva (Ctrl+S)", t.save)) {
        save_document(state);
    }
    ImGui::SameLine();
    if (button("Salva come…", "Salva con un altro nome o formato (Ctrl+Maiusc+S)", t.save)) {
        save_as_dialog(state);
    }
    separator();
    if (button("Annulla", "Ctrl+Z", t.undo)) {
        undo(state);
    }
    ImGui::SameLine();
    if (button("Ripeti", "Ctrl+Y", t.redo)) {
        redo(state);
    }
    separator();
    if (sign_button("##rimpicciolisci", false, "Rimpicciolisci (-)", t.view)) {
        zoom_step(state, ZOOM_OUT_STEP);
    }
    ImGui::SameLine();
    if (sign_button("##ingrandisci", true, "Ingrandisci (+)", t.view)) {
        zoom_step(state, ZOOM_IN_STEP);
    }
    ImGui::SameLine();
    if (button("Adatta", "Tutta l'immagine nella finestra (0)", t.view)) {
        fit_view(state);
    }
    ImGui::SameLine();
    if (button("100%", "Misura reale (1)", t.view)) {
        actual_size_view(state);
    }

    bool held = false;
    if (t.compare) {
        ImGui::SameLine();
        ImGui::Button("Prima / dopo");
        // Active while the button is held, even when the pointer slides off.
        held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
        tooltip("Tieni premuto per vedere l'immagine com'era");
    }
    settle_compare(state, t.compare, held);

    if (t.handoff) {
        separator();
        ImGui::PushStyleColor(ImGuiCol_Button, ACCENT_VEC);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4{0.98f, 0.55f, 0.20f, 1.0f});
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4{0.85f, 0.42f, 0.08f, 1.0f});
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1.0f, 1.0f, 1.0f, 1.0f});
        bool send = ImGui::Button("Manda a Nodaria");
        ImGui::PopStyleColor(4);
        if (send) {
            set_page(state, Page::ANodaria);
        }
    }

    std::string title = document_title(state);
    if (!title.empty()) {
        float right = ImGui::GetWindowContentRegionMax().x;
        ImGui::SameLine();
        title = fit_title(title, right - ImGui::GetCursorPosX(), [](std::string_view text) {
            return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
        });
        float width = ImGui::CalcTextSize(title.c_str()).x;
        float x = std::max(ImGui::GetCursorPosX(), right - width);
        ImGui::SetCursorPosX(x);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(title.c_str());
    }
}

}  // namespace pelorin
