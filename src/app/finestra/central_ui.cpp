/*
 * Draws the window's central area. draw_central_panel first paints the whole window in the dark or
 * light background from the settings. central_content then picks one of five contents from the
 * page and whether a document is open: the logo alone, the welcome panel, the batch list, the
 * image view or the no-image panel. The buttons here hold no state: they hand their requests to
 * the chooser, paste and document-action code and act on the same frame they are clicked.
 */
#include <imgui.h>

#include <optional>

#include "src/app/central.h"
#include "src/app/documento/paste.h"
#include "src/app/finestra/panels_ui.h"
#include "src/app/input.h"
#include "src/app/update.h"
#include "src/disegno/image_view_ui.h"
#include "src/pagine/pages_ui.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

void space(float points) {
    ImGui::Dummy({0.0f, points});
}

void centered_logo(const Texture& logo, float width) {
    float avail = ImGui::GetContentRegionAvail().x;
    width = std::min(width, avail);  // a narrow panel shows it smaller
    float height = logo_height(width, logo.width(), logo.height());
    // The cursor moves only when the panel is wider than the logo; otherwise the logo starts at
    // the left edge.
    if (avail > width) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    }
    ImGui::Image(imgui_texture(logo), {width, height});
}

void draw_logo_panel(AppState& state) {
    if (!state.logo_texture) {
        return;
    }
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // The logo is drawn at most 360 points wide, and narrower when the panel is.
    const float width = std::min(360.0f, avail.x);
    float height = logo_height(width, state.logo_texture->width(), state.logo_texture->height());
    // Centres the logo vertically. The max keeps a logo taller than the panel from being pushed
    // above its top edge.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - height) * 0.5f));
    centered_logo(*state.logo_texture, width);
}

void draw_welcome_panel(AppState& state, Frame& frame) {
    space(20.0f);
    centered_text("Pelorin", heading_font(frame));
    centered_text("Modifica, converti e prepara le immagini per il ricamo");
    space(20.0f);
    if (centered_button("Apri un'immagine", frame.fonts.get(FontStyle::Regular, 20.0f),
                        {300.0f, 48.0f})) {
        open_image_chooser_for(state);
    }
    space(6.0f);
    ImFont* body16 = frame.fonts.get(FontStyle::Regular, 16.0f);
    if (centered_button("Incolla dagli appunti", body16, {300.0f, 36.0f})) {
        paste_from_clipboard(state);
    }
    space(6.0f);
    if (centered_button("Immagine nuova", body16, {300.0f, 36.0f})) {
        // Goes through request_document_action, unlike the no-image panel's button, which creates
        // the blank image directly.
        request_document_action(state, document_action::NewImage{});
    }
    space(20.0f);
    centered_text("Puoi anche trascinare un'immagine dentro la finestra.");
    centered_text("Formati: PNG, JPG, BMP, GIF, TIFF, WEBP, ICO, TGA");
    space(30.0f);
    if (state.logo_texture) {
        centered_logo(*state.logo_texture, 300.0f);
    }
}

void draw_no_image_panel(AppState& state, Frame& frame) {
    space(no_image_top_space(ImGui::GetContentRegionAvail().y));
    centered_text("Nessuna immagine aperta", heading_font(frame));
    centered_text("Apri un'immagine, trascinala qui dentro, oppure incollala (Ctrl+V).");
    space(10.0f);
    if (centered_button("Apri un'immagine", frame.fonts.get(FontStyle::Regular, 18.0f),
                        {240.0f, 40.0f})) {
        open_image_chooser_for(state);
    }
    // No image is open, so nothing can be lost: no question first.
    if (centered_button("Immagine nuova (bianca)", frame.fonts.get(FontStyle::Regular, 16.0f),
                        {240.0f, 34.0f})) {
        new_blank_document(state);
    }
}

void draw_batch_list_panel(AppState& state, Frame& frame) {
    constexpr float MARGIN = 12.0f;
    // The colour and padding pushed here are popped after the outer child ends, in reverse order,
    // so the two pushes stay balanced.
    ImU32 panel = state.settings.scuro ? IM_COL32(27, 27, 27, 255) : IM_COL32(248, 248, 248, 255);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, panel);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {MARGIN, MARGIN});
    ImGui::BeginChild("##lista", {0.0f, 0.0f}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    heading(frame, "Immagini da convertire");
    draw_batch_panel(state, frame);
    ImGui::Separator();
    // draw_batch_list only records which row to remove. The removal is applied after the rows are
    // drawn, so batch_paths does not change while it is being drawn from.
    std::optional<size_t> remove;
    ImGui::BeginChild("##righe", {0.0f, 0.0f}, false);
    draw_batch_list(state.batch_paths, remove);
    ImGui::EndChild();
    remove_batch_entry(state.batch_paths, remove);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

}  // namespace

void draw_central_panel(AppState& state, Frame& frame) {
    // Window position and size are in screen coordinates, which the draw list needs. Filling the
    // rectangle before any content is drawn puts it underneath.
    ImVec2 a = ImGui::GetWindowPos();
    ImVec2 size = ImGui::GetWindowSize();
    ImU32 background =
        state.settings.scuro ? IM_COL32(38, 38, 38, 255) : IM_COL32(205, 205, 205, 255);
    ImGui::GetWindowDrawList()->AddRectFilled(a, {a.x + size.x, a.y + size.y}, background);

    switch (central_content(state.page, state.document.has_value())) {
        case CentralContent::Logo:
            draw_logo_panel(state);
            break;
        case CentralContent::Welcome:
            draw_welcome_panel(state, frame);
            break;
        case CentralContent::BatchList:
            draw_batch_list_panel(state, frame);
            break;
        case CentralContent::ImageView:
            draw_image_view(state, frame);
            break;
        case CentralContent::NoImage:
            draw_no_image_panel(state, frame);
            break;
    }
}

}  // namespace pelorin
