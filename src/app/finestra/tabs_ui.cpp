/*
 * Draws the left column of page tabs. tab_layout sizes the tabs from the column's inner height.
 * Each page of PAGE_TABS then gets an invisible button, painted with its own background, icon and
 * label, and a click calls set_page. The page shown last frame is kept in ImGui's state storage,
 * so a newly shown page scrolls its tab into the middle once. Scroll cues are drawn last, over the
 * tabs.
 */
#include <imgui_internal.h>

#include <cfloat>
#include <string>

#include "src/app/finestra/icons_ui.h"
#include "src/app/finestra/panels_ui.h"
#include "src/app/page_change.h"
#include "src/app/tabs.h"
#include "src/pagine/page_labels.h"
#include "src/pagine/widgets_ui.h"

namespace pelorin {

namespace {

constexpr float TAB_WIDTH = 86.0f;
constexpr float LABEL_SIZE = 12.5f;
constexpr float CUE_HALF_WIDTH = 9.0f;
constexpr float CUE_HEIGHT = 6.0f;

// Small arrows at the column's edges while tabs lie hidden past them.
void draw_scroll_cues() {
    // tab_cues decides from the current scroll and its maximum whether tabs lie hidden above,
    // below, or both.
    TabCues cues = tab_cues(ImGui::GetScrollY(), ImGui::GetScrollMaxY());
    ImGuiWindow* column = ImGui::GetCurrentWindow();
    // The foreground list of this window draws over the tabs and is not scrolled with them.
    ImDrawList* painter = ImGui::GetForegroundDrawList(column);
    ImRect inner = column->InnerRect;
    float cx = (inner.Min.x + inner.Max.x) * 0.5f;
    if (cues.above) {
        float y = inner.Min.y + 2.0f;
        // A band of window background is painted under the arrow, so a tab passing beneath it does
        // not blur the cue.
        painter->AddRectFilled({inner.Min.x, inner.Min.y}, {inner.Max.x, y + CUE_HEIGHT + 2.0f},
                               ImGui::GetColorU32(ImGuiCol_WindowBg));
        painter->AddTriangleFilled({cx - CUE_HALF_WIDTH, y + CUE_HEIGHT},
                                   {cx + CUE_HALF_WIDTH, y + CUE_HEIGHT}, {cx, y}, ACCENT);
    }
    if (cues.below) {
        float y = inner.Max.y - 2.0f;
        painter->AddRectFilled({inner.Min.x, y - CUE_HEIGHT - 2.0f}, {inner.Max.x, inner.Max.y},
                               ImGui::GetColorU32(ImGuiCol_WindowBg));
        painter->AddTriangleFilled({cx - CUE_HALF_WIDTH, y - CUE_HEIGHT},
                                   {cx + CUE_HALF_WIDTH, y - CUE_HEIGHT}, {cx, y}, ACCENT);
    }
}

}  // namespace

void draw_page_tabs(AppState& state, Frame& frame) {
    // The room of the whole column, whatever it has scrolled.
    ImGuiWindow* column = ImGui::GetCurrentWindow();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Top and bottom padding are taken off, leaving the height the tabs can share.
    TabLayout layout = tab_layout(column->InnerRect.GetHeight() - 2.0f * style.WindowPadding.y,
                                  style.ItemSpacing.y);
    // The tab of a page just chosen (by a key, a job, a page's button) is
    // brought into sight; the wheel scrolls freely otherwise.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID shown_page = ImGui::GetID("##pagina mostrata");
    // The default of -1 matches no page, so the first frame counts as a change and centres the
    // selected tab.
    bool page_changed = memory->GetInt(shown_page, -1) != static_cast<int>(state.page);
    memory->SetInt(shown_page, static_cast<int>(state.page));

    // The vertical spacing becomes the layout's gap, so the buttons stack with it; it is popped
    // after the loop.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {style.ItemSpacing.x, layout.gap});
    ImGui::Dummy({0.0f, TAB_COLUMN_TOP});
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImFont* label_font = frame.fonts.get(FontStyle::Regular, LABEL_SIZE);
    bool has_document = state.document.has_value();
    for (Page page : PAGE_TABS) {
        // The page's number keeps each button's ID distinct.
        std::string id = "##tab" + std::to_string(static_cast<int>(page));
        bool clicked = ImGui::InvisibleButton(id.c_str(), {TAB_WIDTH, layout.tab_height});
        bool hovered = ImGui::IsItemHovered();
        ImVec2 a = ImGui::GetItemRectMin();
        ImVec2 b = ImGui::GetItemRectMax();
        bool selected = state.page == page;
        bool dimmed = tab_dimmed(page, has_document);
        // SetScrollHereY(0.5) centres the last item, which is this tab. It runs only when the
        // column scrolls and the page has just changed, so the wheel is otherwise left alone.
        if (selected && page_changed && layout.scrolls) {
            ImGui::SetScrollHereY(0.5f);
        }

        if (selected || hovered) {
            ImU32 fill = selected ? ACCENT : ImGui::GetColorU32(ImGuiCol_ButtonHovered);
            // Inset by one point, with corners rounded to 8.
            painter->AddRectFilled({a.x + 1.0f, a.y + 1.0f}, {b.x - 1.0f, b.y - 1.0f}, fill, 8.0f);
        }
        float cx = (a.x + b.x) * 0.5f;
        // An icon side of 0 means there is no room for an icon; the label is then centred in the
        // tab instead.
        if (layout.icon_side > 0.0f) {
            float half = layout.icon_side * 0.5f;
            float cy = a.y + layout.icon_centre;
            Rect icon{{cx - half, cy - half}, {cx + half, cy + half}};
            paint_tool_icon(painter, frame.fonts, icon, page, selected, dimmed);
        }

        const char* label = page_label(page);
        ImU32 text = selected ? IM_COL32_WHITE
                     : dimmed ? ImGui::GetColorU32(ImGuiCol_TextDisabled)
                              : ImGui::GetColorU32(ImGuiCol_Text);
        ImVec2 size = label_font->CalcTextSizeA(LABEL_SIZE, FLT_MAX, 0.0f, label);
        // With an icon, the label is centred 9 points above the tab's bottom.
        float label_y = layout.icon_side > 0.0f ? b.y - 9.0f : (a.y + b.y) * 0.5f;
        painter->AddText(label_font, LABEL_SIZE, {cx - size.x * 0.5f, label_y - size.y * 0.5f},
                         text, label);

        // A dimmed tab still opens its page; the page itself asks for an image.
        if (clicked && !selected) {
            // A click on the tab already selected does nothing.
            set_page(state, page);
        }
    }
    ImGui::PopStyleVar();
    if (layout.scrolls) {
        // Drawn after every tab, so the cues lie over them.
        draw_scroll_cues();
    }
}

}  // namespace pelorin
