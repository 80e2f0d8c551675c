// The batch list shown in the central area while the Converti page is open.

#include <imgui.h>

#include "src/app/piattaforma/text_width_ui.h"
#include "src/base/fit_text.h"
#include "src/base/path_text.h"
#include "src/pagine/converti.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

void draw_batch_row(std::optional<size_t>& remove, size_t index,
                    const std::filesystem::path& path) {
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::SmallButton("\u2716")) {
        remove = index;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Togli dall'elenco");
    }
    ImGui::SameLine();
    // A narrow panel shows the end of the path, and the whole of it on hover.
    const std::string text = path_to_text(path);
    const std::string shown =
        fit_path_end(text, ImGui::GetContentRegionAvail().x, drawn_text_width);
    ImGui::TextUnformatted(shown.c_str());
    if (shown != text && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", text.c_str());
    }
    ImGui::PopID();
}

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

}  // namespace

// The buttons wrap onto more rows where the central area is narrow.
void draw_batch_panel(AppState& state, Frame&) {
    if (fitting_button("Aggiungi immagini…")) {
        open_add_images_chooser(state);
    }
    wrap_row_next(false, button_width("Tutta una cartella…"));
    if (fitting_button("Tutta una cartella…")) {
        open_add_folder_chooser(state);
    }
    wrap_row_next(false, button_width("Svuota l'elenco"));
    ImGui::BeginDisabled(state.batch_paths.empty());
    if (fitting_button("Svuota l'elenco")) {
        state.batch_paths.clear();
    }
    ImGui::EndDisabled();
}

void draw_batch_list(const std::vector<std::filesystem::path>& paths,
                     std::optional<size_t>& remove) {
    if (paths.empty()) {
        hint("Nessuna immagine. Aggiungile con i pulsanti qui sopra o trascinale nella finestra.");
        return;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        draw_batch_row(remove, i, paths[i]);
    }
}

}  // namespace pelorin
