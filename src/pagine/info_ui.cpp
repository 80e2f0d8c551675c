/*
 * Draws the Info page: a bold title, the purpose and maker lines, a two-column table of
 * SHORTCUT_KEYS, then the licence note.
 */
#include <imgui.h>

#include "src/pagine/info.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

// Fills rows of a two-column table the caller has already begun: keys in the monospace font at
// base size, meanings wrapped in their column.
void shortcut_keys_grid(const Frame& frame) {
    ImFont* mono = frame.fonts.get(FontStyle::Mono, Fonts::BASE_SIZE);
    for (const ShortcutKey& row : SHORTCUT_KEYS) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::PushFont(mono);
        ImGui::TextUnformatted(row.key);
        ImGui::PopFont();
        ImGui::TableNextColumn();
        ImGui::TextWrapped("%s", row.meaning);
    }
}

}  // namespace

void draw_info_page(AppState&, Frame& frame) {
    ImGui::PushFont(frame.fonts.get(FontStyle::Bold, 18.0f));
    ImGui::TextUnformatted(info_title().c_str());
    ImGui::PopFont();
    ImGui::TextWrapped("%s", INFO_PURPOSE);
    ImGui::TextWrapped("%s", maker_line().c_str());

    section_heading(frame, "Tasti");
    // EndTable is called only when BeginTable returned true, as the toolkit requires.
    if (ImGui::BeginTable("tasti", 2, ImGuiTableFlags_RowBg)) {
        // Keys as wide as the longest, meanings wrap in what is left.
        ImGui::TableSetupColumn("tasto", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("significato", ImGuiTableColumnFlags_WidthStretch);
        shortcut_keys_grid(frame);
        ImGui::EndTable();
    }

    section_heading(frame, "Licenze");
    hint(INFO_LICENCES);
}

}  // namespace pelorin
