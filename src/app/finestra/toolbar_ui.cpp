/*
 * Draws the top bar: file, history and zoom buttons, an optional before/after button, an optional
 * accented handoff button, and the document's title at the right. Before each button after the
 * first, next_button or separator measures that button's width against the bar's right edge and
 * decides whether it joins the row, so each such call must come right after the previous item and
 * right before the button it measured. Disabled buttons are still drawn but report no click. The
 * compare hold state goes to settle_compare on every frame, shown or not.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "src/app/documento/paste.h"
#include "src/app/finestra/panels_ui.h"
#include "src/app/input.h"
#include "src/app/page_change.h"
#include "src/app/piattaforma/text_width_ui.h"
#include "src/app/toolbar.h"
#include "src/base/fit_text.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

constexpr float SEPARATOR_SPACING = 6.0f;

// In screen coordinates, like GetItemRectMax, so the two can be compared directly.
float bar_right() {
    return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

float label_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// Must match the width sign_button gives its button, or the wrap decision measures the wrong size.
float sign_width() {
    return ImGui::GetFrameHeight() * 1.4f;
}

// The next button stays on the row when it fits, else a new row begins: a
// narrow window (or large writing) wraps the bar instead of cutting it.
void next_button(float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Example: last item ends at 900, spacing 8, width 60, bar edge 960; 968 exceeds 960, so no
    // SameLine and the button opens a new row.
    if (ImGui::GetItemRectMax().x + spacing + width <= bar_right()) {
        ImGui::SameLine();
    }
}

// A separator before a group whose first button is `width` wide; at the
// end of a row the group starts the next row instead.
void separator(float width) {
    // Six points each side, a one-point line, then the first button; a 60-point button needs 73
    // points past the last item.
    const float room = SEPARATOR_SPACING * 2.0f + 1.0f + width;
    if (ImGui::GetItemRectMax().x + room > bar_right()) {
        // Without SameLine the group simply begins the next row, and no separator is drawn there.
        return;
    }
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
    // A click counts only when enabled, so callers need no check of their own.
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
    // Scaled with the frame height but kept at least 3 and 1.5 points; at height 20, the arm is
    // 5.2 and the stroke 2.2.
    float arm = std::max(3.0f, h * 0.26f);
    float thick = std::max(1.5f, h * 0.11f);
    ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);  // dimmed while disabled
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled({c.x - arm, c.y - thick * 0.5f}, {c.x + arm, c.y + thick * 0.5f}, col);
    // A vertical bar over the horizontal one turns the minus into a plus.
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
    next_button(label_width("Salva"));
    if (button("Salva", "Salva (Ctrl+S)", t.save)) {
        save_document(state);
    }
    next_button(label_width("Salva come…"));
    if (button("Salva come…", "Salva con un altro nome o formato (Ctrl+Maiusc+S)", t.save)) {
        save_as_dialog(state);
    }
    separator(label_width("Annulla"));
    if (button("Annulla", "Ctrl+Z", t.undo)) {
        undo(state);
    }
    next_button(label_width("Ripeti"));
    if (button("Ripeti", "Ctrl+Y", t.redo)) {
        redo(state);
    }
    separator(sign_width());
    if (sign_button("##rimpicciolisci", false, "Rimpicciolisci (-)", t.view)) {
        zoom_step(state, ZOOM_OUT_STEP);
    }
    next_button(sign_width());
    if (sign_button("##ingrandisci", true, "Ingrandisci (+)", t.view)) {
        zoom_step(state, ZOOM_IN_STEP);
    }
    next_button(label_width("Adatta"));
    if (button("Adatta", "Tutta l'immagine nella finestra (0)", t.view)) {
        fit_view(state);
    }
    next_button(label_width("100%"));
    if (button("100%", "Misura reale (1)", t.view)) {
        actual_size_view(state);
    }

    // Stays false when there is no compare button, so settle_compare hears that nothing is held.
    bool held = false;
    if (t.compare) {
        next_button(label_width("Prima / dopo"));
        ImGui::Button("Prima / dopo");
        // Active while the button is held, even when the pointer slides off.
        held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
        tooltip("Tieni premuto per vedere l'immagine com'era");
    }
    settle_compare(state, t.compare, held);

    if (t.handoff) {
        separator(label_width("Manda a Nodaria"));
        ImGui::PushStyleColor(ImGuiCol_Button, ACCENT_VEC);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4{0.98f, 0.55f, 0.20f, 1.0f});
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4{0.85f, 0.42f, 0.08f, 1.0f});
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1.0f, 1.0f, 1.0f, 1.0f});
        bool send = ImGui::Button("Manda a Nodaria");
        // Pops the four colours pushed just above.
        ImGui::PopStyleColor(4);
        if (send) {
            set_page(state, Page::ANodaria);
        }
    }

    std::string title = document_title(state);
    if (!title.empty()) {
        // Window-local, the same space as GetCursorPosX.
        float right = ImGui::GetWindowContentRegionMax().x;
        const auto measure = drawn_text_width;
        ImGui::SameLine();
        // Shortened to the room left after the buttons, measured as it will be drawn.
        std::string shown = fit_title(title, right - ImGui::GetCursorPosX(), measure);
        // Not even the extension beside the buttons: the name gets a row of its own.
        if (shown.size() <= std::string_view("…").size()) {
            ImGui::NewLine();
            // After NewLine the cursor is at the row start, so the name gets the whole width.
            shown = fit_title(title, right - ImGui::GetCursorPosX(), measure);
        }
        title = shown;
        float width = drawn_text_width(title);
        // Right-aligned, but never left of the cursor, so a long name cannot overlap the buttons.
        float x = std::max(ImGui::GetCursorPosX(), right - width);
        ImGui::SetCursorPosX(x);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(title.c_str());
    }
}

}  // namespace pelorin
