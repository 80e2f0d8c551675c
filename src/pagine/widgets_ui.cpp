/*
 * Shared widgets for the pages, built on the toolkit: headings, buttons that fall back to a
 * wrapped label when the panel is narrow, width helpers for sliders and labelled fields, and a
 * slider with its own digits. slider_scalar wraps draw_slider in drag_or_type: the first holds the
 * value still until a real drag and turns a still click into typing, the second hides the
 * toolkit's text and paints the label beside the track and the digits at the end away from the
 * handle. Style and font pushes in each function are popped before it returns.
 */
#include "src/pagine/widgets_ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/app/piattaforma/appearance.h"

namespace pelorin {

namespace {

ImVec2 button_size(const char* label, ImVec2 min_size) {
    // The third argument drops any "##" suffix, so "Salva##id" is measured as "Salva".
    ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // Text 90×16 with padding 4×3 and a minimum of 280×28 gives 280×28; only a longer or taller
    // text grows it.
    return {std::max(min_size.x, text.x + pad.x * 2.0f),
            std::max(min_size.y, text.y + pad.y * 2.0f)};
}

void center_next(float width) {
    float avail = ImGui::GetContentRegionAvail().x;
    // With no spare room the cursor stays at the left.
    if (avail > width) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    }
}

}  // namespace

ImFont* heading_font(const Frame& frame) {
    return frame.fonts.get(FontStyle::Bold, 18.0f);
}

void heading(const Frame& frame, const char* text) {
    ImGui::PushFont(heading_font(frame));
    ImGui::PushTextWrapPos(0.0f);  // a narrow column takes it on two rows
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
}

void section_heading(const Frame& frame, const char* text) {
    ImGui::Dummy({0.0f, 8.0f});
    ImGui::PushFont(frame.fonts.get(FontStyle::Bold, Fonts::BASE_SIZE));
    ImGui::PushStyleColor(ImGuiCol_Text, ACCENT_VEC);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

namespace {

// A button as wide as the panel whose label wraps onto more lines, centred.
bool wrapped_label_button(const char* label, float width, float min_height) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // The "##" part of the label is neither measured nor drawn.
    const char* end = ImGui::FindRenderedTextEnd(label);
    // At least 1, so a panel narrower than the padding never passes a zero or negative wrap width.
    const float wrap = std::max(1.0f, width - pad.x * 2.0f);
    const ImVec2 text = ImGui::CalcTextSize(label, end, false, wrap);
    // The button itself has no text; the label as ID keeps two such buttons apart.
    ImGui::PushID(label);
    const bool clicked = ImGui::Button("", {width, std::max(min_height, text.y + pad.y * 2.0f)});
    ImGui::PopID();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    // The wrapped text is centred both ways in the button: a 100-point block in a 120-point button
    // starts 10 below its top.
    ImGui::GetWindowDrawList()->AddText(
        ImGui::GetFont(), ImGui::GetFontSize(),
        {a.x + (b.x - a.x - text.x) * 0.5f, a.y + (b.y - a.y - text.y) * 0.5f},
        ImGui::GetColorU32(ImGuiCol_Text), label, end, wrap);
    return clicked;
}

}  // namespace

bool wide_button(const char* label) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // At least 28 high and 280 wide, or the whole panel if narrower; a 400-point panel and a short
    // label give 280×28.
    const ImVec2 size = button_size(label, {std::min(avail, 280.0f), 28.0f});
    if (size.x <= avail) {
        return ImGui::Button(label, size);
    }
    // Too long for one line: the label wraps inside a button as wide as the
    // panel.
    return wrapped_label_button(label, avail, 28.0f);
}

bool fitting_button(const char* label) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 size = button_size(label, {0.0f, 0.0f});
    if (size.x <= avail) {
        return ImGui::Button(label, size);
    }
    // The natural height stays the minimum, so wrapping only makes the button taller.
    return wrapped_label_button(label, avail, size.y);
}

namespace {

float fitting_width(std::initializer_list<const char*> labels) {
    constexpr float NARROWEST = 60.0f;
    const float avail = ImGui::GetContentRegionAvail().x;
    float room = SLIDER_WIDTH;
    for (const char* label : labels) {
        const float text = ImGui::CalcTextSize(label, nullptr, true).x;
        // Room for the label drawn right of the track: 300 available, a 120-wide label and spacing
        // 4 leave 176; a label with no visible text leaves the whole panel.
        room = std::min(room,
                        text > 0.0f ? avail - text - ImGui::GetStyle().ItemInnerSpacing.x : avail);
    }
    // The label leaving least room decides, then 60 to SLIDER_WIDTH, so a panel with no room still
    // gets a 60-point slider.
    return std::clamp(room, NARROWEST, SLIDER_WIDTH);
}

}  // namespace

void fit_item_width(const char* label) {
    ImGui::SetNextItemWidth(fitting_width({label}));
}

void push_fitting_width(std::initializer_list<const char*> labels) {
    ImGui::PushItemWidth(fitting_width(labels));
}

void label_before_field(const char* label, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // The field joins the label's line only if its whole width ends within the window's content
    // edge; otherwise it starts on the next line.
    if (ImGui::GetItemRectMax().x + spacing + width <= right) {
        ImGui::SameLine();
    }
    // Never wider than what remains on the row.
    ImGui::SetNextItemWidth(std::min(width, ImGui::GetContentRegionAvail().x));
}

float field_width_for(const char* text) {
    return ImGui::CalcTextSize(text).x + ImGui::GetStyle().FramePadding.x * 2.0f + 2.0f;
}

namespace {

// Runs `draw`, the toolkit's slider for `label`, with the value held still
// until a drag and a click turned into typing.
template <class Draw>
bool drag_or_type(const char* label, ImGuiDataType type, void* value, Draw draw) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Keyed by the slider's ID, so each slider keeps its own record of when it was last clicked
    // still.
    const ImGuiID wants_typing = ImHashStr("scrivi", 0, id);
    // The toolkit's own way into typing, as a number field asks for it: on
    // the frame after a still click, or on the second press of a double
    // click, before the slider could move.
    const ImGuiID nav_activate = g.NavActivateId;
    const ImGuiID nav_input = g.NavActivateInputId;
    const ImGuiActivateFlags nav_flags = g.NavActivateFlags;
    // Either a still click ended on the previous frame, as recorded below, or the mouse
    // double-clicked the slider it hovered last frame.
    if (storage->GetInt(wants_typing, -1) == g.FrameCount - 1 ||
        (g.IO.MouseDoubleClicked[0] && g.HoveredIdPreviousFrame == id)) {
        g.NavActivateId = g.NavActivateInputId = id;
        // The forged activation with PreferInput makes the toolkit open its text field instead of
        // moving the slider.
        g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
    }
    const size_t size = ImGui::DataTypeGetInfo(type)->Size;
    // Eight bytes hold every toolkit scalar type, the widest being the 64-bit integers and double.
    unsigned char before[8];
    std::memcpy(before, value, size);
    const bool was_active = g.ActiveId == id;

    bool changed = draw();

    // Restored after the draw, so the forged activation reaches only this slider.
    g.NavActivateId = nav_activate;
    g.NavActivateInputId = nav_input;
    g.NavActivateFlags = nav_flags;
    // While typing, the value the toolkit gives is kept as it is.
    if (ImGui::TempInputIsActive(id)) {
        return changed;
    }
    const bool dragged = ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    // A press alone sets the value at the pointer; until the drag threshold is passed the saved
    // bytes are put back and no change is reported.
    if (g.ActiveId == id && !dragged) {
        std::memcpy(value, before, size);  // held still: the value waits for a drag
        changed = false;
    } else if (was_active && g.ActiveId != id && !dragged &&
               ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        // Released this frame after a press with no drag: the frame is recorded, and on the next
        // frame the test above opens typing.
        storage->SetInt(wants_typing, g.FrameCount);
    }
    return changed;
}

double scalar_value(ImGuiDataType type, const void* p) {
    // Reads the value as its own type and widens it to double for the handle's place; any type not
    // listed is read as double.
    switch (type) {
        case ImGuiDataType_S8:
            return *static_cast<const ImS8*>(p);
        case ImGuiDataType_U8:
            return *static_cast<const ImU8*>(p);
        case ImGuiDataType_S16:
            return *static_cast<const ImS16*>(p);
        case ImGuiDataType_U16:
            return *static_cast<const ImU16*>(p);
        case ImGuiDataType_S32:
            return *static_cast<const ImS32*>(p);
        case ImGuiDataType_U32:
            return *static_cast<const ImU32*>(p);
        case ImGuiDataType_S64:
            return static_cast<double>(*static_cast<const ImS64*>(p));
        case ImGuiDataType_U64:
            return static_cast<double>(*static_cast<const ImU64*>(p));
        case ImGuiDataType_Float:
            return *static_cast<const float*>(p);
        default:
            return *static_cast<const double*>(p);
    }
}

// Where the handle stands along the track, 0 to 1.
double handle_place(double v, double lo, double hi, bool logarithmic) {
    // Equal or reversed bounds give 0, keeping the divisions below away from zero.
    if (!(hi > lo)) {
        return 0.0;
    }
    v = std::clamp(v, lo, hi);
    if (logarithmic) {
        // Linear: 25 in 0..100 is 0.25. Logarithmic: 90 in 8..1000 is ln(11.25)/ln(125) ≈ 0.50; a
        // lower bound of 0 is measured from 0.001 instead.
        const double floor = lo > 0.0 ? lo : 1e-3;
        // top is at least twice floor, so the logarithm in the denominator is positive.
        const double top = std::max(hi, floor * 2.0);
        return std::clamp(std::log(std::max(v, floor) / floor) / std::log(top / floor), 0.0, 1.0);
    }
    return (v - lo) / (hi - lo);
}

// The toolkit's slider with its digits drawn by us, away from the handle.
bool draw_slider(const char* label, ImGuiDataType type, void* value, const void* min,
                 const void* max, const char* format, ImGuiSliderFlags flags) {
    // While the value is typed in, the toolkit's field shows it as usual.
    if (ImGui::TempInputIsActive(ImGui::GetID(label))) {
        return ImGui::SliderScalar(label, type, value, min, max, format, flags);
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::CalcItemWidth();
    const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
    // Transparent text hides the toolkit's own label and centred digits, while the slider still
    // responds and reports changes.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    const bool changed = ImGui::SliderScalar(label, type, value, min, max, format, flags);
    ImGui::PopStyleColor();

    const ImVec2 at = ImGui::GetItemRectMin();
    // The track is the slider's frame alone, from the item's left edge for the item width, without
    // the label.
    const ImRect track(at, {at.x + width, at.y + ImGui::GetFrameHeight()});
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const char* label_end = ImGui::FindRenderedTextEnd(label);
    if (label_end != label) {
        painter->AddText(
            {track.Max.x + style.ItemInnerSpacing.x, track.Min.y + style.FramePadding.y},
            text_color, label, label_end);
    }
    char digits[64];
    if (format == nullptr) {
        format = ImGui::DataTypeGetInfo(type)->PrintFmt;
    }
    // DataTypeFormatString returns the length written, which gives the end of the digits.
    const char* digits_end =
        digits + ImGui::DataTypeFormatString(digits, sizeof digits, type, value, format);
    const float digits_width = ImGui::CalcTextSize(digits, digits_end).x;
    // A place of 0.3 puts the digits at the right end of the track; 0.5 or more puts them at the
    // left.
    const double place =
        handle_place(scalar_value(type, value), scalar_value(type, min), scalar_value(type, max),
                     (flags & ImGuiSliderFlags_Logarithmic) != 0);
    // The digits at the end the handle is farther from.
    const float x = place < 0.5 ? track.Max.x - style.FramePadding.x - digits_width
                                : track.Min.x + style.FramePadding.x;
    // Clipped to the track, so long digits never spill onto the label beside it.
    ImGui::PushClipRect(track.Min, track.Max, true);
    painter->AddText({x, track.Min.y + style.FramePadding.y}, text_color, digits, digits_end);
    ImGui::PopClipRect();
    return changed;
}

}  // namespace

bool slider_scalar(const char* label, ImGuiDataType type, void* value, const void* min,
                   const void* max, const char* format, ImGuiSliderFlags flags) {
    return drag_or_type(label, type, value,
                        [&] { return draw_slider(label, type, value, min, max, format, flags); });
}

bool slider_float(const char* label, float* value, float min, float max, const char* format,
                  ImGuiSliderFlags flags) {
    // min and max are the parameters' own addresses, valid for the whole call.
    return slider_scalar(label, ImGuiDataType_Float, value, &min, &max, format, flags);
}

bool wrapped_checkbox(const char* label, bool* value) {
    ImGui::PushID(label);
    // The box has a hidden label; the text is drawn after it so it can wrap.
    bool changed = ImGui::Checkbox("##casella", value);
    ImGui::PopID();
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextWrapped("%s", label);
    // A click on the wrapped text toggles the value as a click on the box would.
    if (ImGui::IsItemClicked()) {
        *value = !*value;
        changed = true;
    }
    return changed;
}

void hint(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void accent_label(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ACCENT_VEC);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

bool selectable_button(const char* label, bool selected) {
    ImVec4 clear{0, 0, 0, 0};
    const ImVec4 filled = ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive);
    // Selected: filled with the pressed-button colour and bordered; otherwise both are
    // transparent, leaving only the label.
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? filled : clear);
    ImGui::PushStyleColor(ImGuiCol_Border,
                          selected ? ImGui::GetStyleColorVec4(ImGuiCol_Border) : clear);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    bool clicked = ImGui::Button(label);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    // An unselected button gets an outline only while hovered.
    if (!selected && ImGui::IsItemHovered()) {
        ImVec2 a = ImGui::GetItemRectMin();
        ImVec2 b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border),
                                            ImGui::GetStyle().FrameRounding);
    }
    return clicked;
}

bool sized_button(const char* label, ImFont* font, ImVec2 min_size) {
    ImGui::PushFont(font);
    // Never wider than the panel for its minimum alone.
    min_size.x = std::min(min_size.x, ImGui::GetContentRegionAvail().x);
    // A 260-wide minimum in a 200-point panel shrank to 200 above; a longer label still widens the
    // button past it.
    bool clicked = ImGui::Button(label, button_size(label, min_size));
    ImGui::PopFont();
    return clicked;
}

void centered_text(const char* text, ImFont* font, const ImVec4* color) {
    // font and color are optional; each is pushed and popped only when given.
    if (font) {
        ImGui::PushFont(font);
    }
    const float width = ImGui::CalcTextSize(text).x;
    center_next(width);
    if (color) {
        ImGui::PushStyleColor(ImGuiCol_Text, *color);
    }
    // Wider than the room: wrapped instead of cut.
    if (width > ImGui::GetContentRegionAvail().x) {
        ImGui::TextWrapped("%s", text);
    } else {
        ImGui::TextUnformatted(text);
    }
    if (color) {
        ImGui::PopStyleColor();
    }
    if (font) {
        ImGui::PopFont();
    }
}

bool centered_button(const char* label, ImFont* font, ImVec2 min_size) {
    ImGui::PushFont(font);
    const float avail = ImGui::GetContentRegionAvail().x;
    min_size.x = std::min(min_size.x, avail);
    ImVec2 size = button_size(label, min_size);
    bool clicked;
    // Too wide even at the panel's width: the label wraps across the panel, keeping the minimum
    // height; otherwise the button is centred at its own size.
    if (size.x > avail) {
        clicked = wrapped_label_button(label, avail, min_size.y);
    } else {
        center_next(size.x);
        clicked = ImGui::Button(label, size);
    }
    ImGui::PopFont();
    return clicked;
}

}  // namespace pelorin
