#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>

#include "src/app/central.h"
#include "src/app/finestra/panels_ui.h"
#include "src/app/piattaforma/text_width_ui.h"
#include "src/app/status_texts.h"
#include "src/base/fit_text.h"

namespace pelorin {

namespace {

// A turning arc as high as one line of widgets.
void spinner() {
    float h = ImGui::GetFrameHeight();
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({h, h});
    ImVec2 c{at.x + h * 0.5f, at.y + h * 0.5f};
    float r = h * 0.5f - 2.0f;
    float start = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * std::numbers::pi));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->PathArcTo(c, r, start, start + 4.0f, 24);
    painter->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), ImDrawFlags_None, 2.0f);
}

}  // namespace

// One row, whatever it shows: the panels below are laid out by the bar's
// height, so a bar that grew with the pointer's read-out would move the
// picture from under a pointer resting just above it, lose the read-out,
// shrink, and so on, frame after frame. The message gives way instead.
void draw_status_bar(AppState& state, Frame&) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = style.ItemSpacing.x;
    const float line = ImGui::GetFrameHeight();
    ImGui::AlignTextToFramePadding();
    float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX();
    if (state.running_job) {
        spinner();
        ImGui::SameLine();
        room -= line + gap;
    }
    const std::string& message = state.running_job ? state.running_job->label : state.status_text;

    // The right-hand group, laid out from the right edge inwards.
    std::string size_label;
    std::string zoom_label;
    std::string hover_label;
    float hover_width = 0.0f;  // kept for the read-out while the picture is shown
    if (state.document) {
        const RgbaImage& image = state.document->image;
        size_label = image_size_text(image.width, image.height, state.settings.dpi);
        zoom_label = zoom_text(state.zoom);
    }
    if (state.document && central_content(state.page, true) == CentralContent::ImageView) {
        // Its widest form for this picture: what fits must not change as
        // the pointer comes and goes.
        const RgbaImage& image = state.document->image;
        const std::string widest =
            hover_text({std::max(image.width, 1u) - 1, std::max(image.height, 1u) - 1},
                       {0xDD, 0xDD, 0xDD, 0xFF});
        hover_width = ImGui::CalcTextSize(widest.c_str()).x;
    }
    if (state.hover_valid) {
        hover_label = hover_text(state.hover_pixel, state.hover_color);
        hover_width = std::max(hover_width, ImGui::CalcTextSize(hover_label.c_str()).x);
    }
    constexpr float SWATCH = 14.0f;
    constexpr float LOGO_HEIGHT = 18.0f;
    float logo_width = 0.0f;
    const Texture* logo = nullptr;
    if (state.settings.mostra_logo && state.logo_texture && state.logo_texture->height() > 0) {
        logo = &*state.logo_texture;
        logo_width =
            LOGO_HEIGHT * static_cast<float>(logo->width()) / static_cast<float>(logo->height());
    }
    // What does not leave the message a few words' room goes: the logo
    // first, then the size, then the zoom, the read-out last.
    float hover_room = hover_width > 0.0f ? SWATCH + gap + hover_width : 0.0f;
    float zoom_room = zoom_label.empty() ? 0.0f : ImGui::CalcTextSize(zoom_label.c_str()).x;
    float size_room = size_label.empty() ? 0.0f : ImGui::CalcTextSize(size_label.c_str()).x;
    float logo_room = logo ? logo_width : 0.0f;
    auto total_of = [gap](std::initializer_list<float> widths) {
        float total = 0.0f;
        for (float w : widths) {
            total += w > 0.0f ? (total > 0.0f ? gap : 0.0f) + w : 0.0f;
        }
        return total;
    };
    constexpr float MESSAGE_MIN_ROOM = 160.0f;
    const float group_room =
        room - std::min(MESSAGE_MIN_ROOM, ImGui::CalcTextSize(message.c_str()).x) - gap;
    for (float* item : {&logo_room, &size_room, &zoom_room, &hover_room}) {
        if (total_of({hover_room, zoom_room, size_room, logo_room}) <= group_room) {
            break;
        }
        *item = 0.0f;
    }
    const float total = total_of({hover_room, zoom_room, size_room, logo_room});

    const float message_room = room - (total > 0.0f ? total + gap : 0.0f);
    const std::string shown = fit_message(message, message_room, drawn_text_width);
    ImGui::TextUnformatted(shown.c_str());
    if (shown != message && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(message.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (total <= 0.0f) {
        return;
    }
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
    bool first = true;
    auto next = [&first] {
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
    };
    if (hover_room > 0.0f) {
        next();
        if (hover_label.empty()) {
            ImGui::Dummy({hover_room, line});
        } else {
            // Against the items to its right, within the room kept for it.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + hover_width -
                                 ImGui::CalcTextSize(hover_label.c_str()).x);
            ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::Dummy({SWATCH, line});
            float top = at.y + (line - SWATCH) * 0.5f;
            const Rgba8& c = state.hover_color;
            ImGui::GetWindowDrawList()->AddRectFilled({at.x, top}, {at.x + SWATCH, top + SWATCH},
                                                      IM_COL32(c[0], c[1], c[2], 255), 2.0f);
            ImGui::SameLine();
            ImGui::TextUnformatted(hover_label.c_str());
        }
    }
    if (zoom_room > 0.0f) {
        next();
        ImGui::TextUnformatted(zoom_label.c_str());
    }
    if (size_room > 0.0f) {
        next();
        ImGui::TextUnformatted(size_label.c_str());
    }
    if (logo_room > 0.0f) {
        next();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (line - LOGO_HEIGHT) * 0.5f));
        ImGui::Image(imgui_texture(*logo), {logo_width, LOGO_HEIGHT});
    }
}

}  // namespace pelorin
