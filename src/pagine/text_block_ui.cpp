/*
 * Draws the text tool's block on the Modifica page with the toolkit: the multi-line text field,
 * then, once the system font list has been read, a search field, a scrolling font list, the height
 * slider, the alignment buttons and a preview of the rendered text. Every edit only sets
 * text_dirty or a choice in AppState through the text_block helpers. sync_font_list is called each
 * frame after the controls, before the preview reads state.text_texture. While the list is missing
 * or empty the block stops right after the text field, so nothing below it runs.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "src/disegno/text_picture.h"
#include "src/pagine/modifica_ui.h"
#include "src/pagine/text_block.h"
#include "src/pagine/widgets_ui.h"
#include "src/testo/font_scan.h"
#include "src/testo/text_render.h"

namespace pelorin {

namespace {

// A turning arc as high as one line of widgets; it keeps the window repainting.
void font_scan_wait_label() {
    const float h = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The Dummy claims the square in the layout; the arc is painted into the spot saved just
    // before it.
    ImGui::Dummy({h, h});
    const ImVec2 c{at.x + h * 0.5f, at.y + h * 0.5f};
    // At 6 radians a second the start wraps every 2π; the arc spans 4 of about 6.28 radians,
    // leaving a gap that shows the turning.
    const float start =
        static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * std::numbers::pi));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PathArcTo(c, h * 0.5f - 2.0f, start, start + 4.0f, 24);
    painter->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), ImDrawFlags_None, 2.0f);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Cerco i caratteri del computer…");
}

void font_search_field(std::string& search, const std::vector<FontEntry>& fonts) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Cerca:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::min(150.0f, ImGui::GetContentRegionAvail().x));
    ImGui::InputTextWithHint("##cerca_carattere", "es. Arial", &search);
    const std::string count = font_count_label(fonts.size());
    wrap_row_next(false, ImGui::CalcTextSize(count.c_str()).x);
    ImGui::TextDisabled("%s", count.c_str());
}

void draw_font_list(AppState& state, const std::vector<FontEntry>& fonts,
                    const std::vector<size_t>& shown, size_t chosen) {
    for (size_t i : shown) {
        // The font's position, not its name, is the ID, so two fonts with the same name still act
        // as separate rows.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(fonts[i].name.c_str(), i == chosen)) {
            choose_font(state, i, fonts[i].name);
        }
        ImGui::PopID();
    }
}

void text_alignment_choice(AppState& state) {
    static constexpr const char* LABELS[] = {"A sinistra", "Al centro", "A destra"};
    // The index doubles as the stored alignment: 0 left, 1 centre, 2 right, in LABELS order.
    for (uint8_t a = 0; a < 3; ++a) {
        if (a > 0) {
            ImGui::SameLine();
        }
        if (selectable_button(LABELS[a], state.text_align == a)) {
            choose_alignment(state, a);
        }
    }
}

void text_preview(const Texture& texture) {
    const float scale =
        text_preview_scale(ImGui::GetContentRegionAvail().x, static_cast<float>(texture.width()),
                           static_cast<float>(texture.height()));
    const ImVec2 size{texture.width() * scale, texture.height() * scale};
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A light grey backing sits under the image, so the transparent parts of the rendered text
    // show against it.
    ImGui::GetWindowDrawList()->AddRectFilled(at, {at.x + size.x, at.y + size.y},
                                              IM_COL32(235, 235, 235, 255));
    ImGui::Image(imgui_texture(texture), size);
}

}  // namespace

void draw_text_tool_block(AppState& state, Frame& frame) {
    ImGui::TextUnformatted("Scritta (anche su più righe):");
    const float line = ImGui::GetTextLineHeight();
    const float pad = ImGui::GetStyle().FramePadding.y;
    if (ImGui::InputTextMultiline("##scritta", &state.text_content,
                                  {-FLT_MIN, line * 2.0f + pad * 2.0f})) {
        state.text_dirty = true;
    }

    const std::optional<std::vector<FontEntry>> fonts =
        state.font_list_slot ? read_font_list(*state.font_list_slot) : std::nullopt;
    if (!fonts) {
        font_scan_wait_label();
        return;
    }
    if (fonts->empty()) {
        ImGui::TextUnformatted("Nessun carattere trovato sul computer.");
        return;
    }
    font_search_field(state.font_search, *fonts);
    // The chosen index stays inside the whole list even when the search hides that font; the
    // filter only changes which rows appear.
    const size_t chosen = chosen_font_index(fonts->size(), state.font_index);
    const std::vector<size_t> shown = matching_fonts(*fonts, state.font_search);
    // As tall as the rows need, up to 150 points; then it scrolls. (A height
    // of 0 would make the toolkit fill the panel, hence at least 1.)
    const float rows_height =
        static_cast<float>(shown.size()) * ImGui::GetTextLineHeightWithSpacing();
    if (ImGui::BeginChild("caratteri", {0.0f, std::clamp(rows_height, 1.0f, 150.0f)}, false)) {
        draw_font_list(state, *fonts, shown, chosen);
    }
    ImGui::EndChild();

    // "###altezza" fixes the slider's ID while the shown millimetres change with the size, so a
    // drag is not lost mid-way.
    const std::string size_label =
        text_height_label(state.text_size, state.settings.dpi) + "###altezza";
    fit_item_width(size_label.c_str());
    if (slider_float(size_label.c_str(), &state.text_size, 8.0f, 1000.0f, "%.0f",
                     ImGuiSliderFlags_Logarithmic)) {
        state.text_dirty = true;
    }
    text_alignment_choice(state);
    sync_font_list(state, frame.textures);
    if (state.text_texture) {
        text_preview(*state.text_texture);
    } else if (!state.text_error.empty()) {
        hint(state.text_error.c_str());
    }
    // Recomputed rather than reused: a click in the list this frame may have changed
    // state.font_index, and the hint shows the new pick.
    const size_t used = chosen_font_index(fonts->size(), state.font_index);
    hint(chosen_font_label((*fonts)[used].name).c_str());
}

}  // namespace pelorin
