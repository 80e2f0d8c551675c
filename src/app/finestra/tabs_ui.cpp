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

const ImVec2 TAB_SIZE{86.0f, 66.0f};
constexpr float ICON_SIDE = 34.0f;
constexpr float LABEL_SIZE = 12.5f;

}  // namespace

void draw_page_tabs(AppState& state, Frame& frame) {
    ImGui::Dummy({0.0f, 4.0f});
    ImDrawList* painter = ImGui::GetWindowDrawList();
    ImFont* label_font = frame.fonts.get(FontStyle::Regular, LABEL_SIZE);
    bool has_document = state.document.has_value();
    for (Page page : PAGE_TABS) {
        std::string id = "##tab" + std::to_string(static_cast<int>(page));
        bool clicked = ImGui::InvisibleButton(id.c_str(), TAB_SIZE);
        bool hovered = ImGui::IsItemHovered();
        ImVec2 a = ImGui::GetItemRectMin();
        ImVec2 b = ImGui::GetItemRectMax();
        bool selected = state.page == page;
        bool dimmed = tab_dimmed(page, has_document);

        if (selected || hovered) {
            ImU32 fill = selected ? ACCENT : ImGui::GetColorU32(ImGuiCol_ButtonHovered);
            painter->AddRectFilled({a.x + 1.0f, a.y + 1.0f}, {b.x - 1.0f, b.y - 1.0f}, fill, 8.0f);
        }
        float cx = (a.x + b.x) * 0.5f;
        Rect icon{{cx - ICON_SIDE * 0.5f, a.y + 24.0f - ICON_SIDE * 0.5f},
                  {cx + ICON_SIDE * 0.5f, a.y + 24.0f + ICON_SIDE * 0.5f}};
        paint_tool_icon(painter, frame.fonts, icon, page, selected, dimmed);

        const char* label = page_label(page);
        ImU32 text = selected ? IM_COL32_WHITE
                     : dimmed ? ImGui::GetColorU32(ImGuiCol_TextDisabled)
                              : ImGui::GetColorU32(ImGuiCol_Text);
        ImVec2 size = label_font->CalcTextSizeA(LABEL_SIZE, FLT_MAX, 0.0f, label);
        painter->AddText(label_font, LABEL_SIZE, {cx - size.x * 0.5f, b.y - 9.0f - size.y * 0.5f},
                         text, label);

        // A dimmed tab still opens its page; the page itself asks for an image.
        if (clicked && !selected) {
            set_page(state, page);
        }
    }
}

}  // namespace pelorin
