/*
 * Pure helpers behind the text tool's block: filtering the font list by a search, holding the
 * stored font index inside the list, recording font and alignment clicks in the shared AppState,
 * and building the block's labels. Font and alignment choices set text_dirty, the flag the rest of
 * the tool reads to know the text must be rendered again.
 */
#include "src/pagine/text_block.h"

#include <algorithm>
#include <cmath>

#include "src/base/count_text.h"
#include "src/testo/unicode_lower.h"

namespace pelorin {

std::vector<size_t> matching_fonts(const std::vector<FontEntry>& fonts, std::string_view search) {
    const std::string needle = lower_case_text(search);
    std::vector<size_t> shown;
    for (size_t i = 0; i < fonts.size(); ++i) {
        // Both sides are lower-cased, so "arial" finds "Arial Black"; an empty needle keeps every
        // index.
        if (needle.empty() || lower_case_text(fonts[i].name).find(needle) != std::string::npos) {
            shown.push_back(i);
        }
    }
    return shown;
}

size_t chosen_font_index(size_t list_length, size_t font_index) {
    // A list of 3 with a stored 7 gives 2; an empty list gives 0, and draw_text_tool_block returns
    // before using it on an empty list.
    return list_length == 0 ? 0 : std::min(list_length - 1, font_index);
}

void choose_font(AppState& state, size_t index, const std::string& name) {
    state.font_index = index;
    state.text_dirty = true;
    state.settings.carattere = name;
    save_settings(state.settings);  // a failed write is not worth a message here
}

void choose_alignment(AppState& state, uint8_t alignment) {
    state.text_align = alignment;
    state.text_dirty = true;
}

std::string text_height_label(float size, float dpi) {
    // 300 px at 300 dpi is one inch, 25.4 mm, shown as 25; a dpi of 0 makes mm infinite or NaN,
    // and the label then shows 0.
    const float mm = size / dpi * 25.4f;
    long long whole = 0;
    if (std::isfinite(mm)) {
        // Clamped before converting: dpi is read from a file.
        whole =
            static_cast<long long>(std::round(std::clamp(static_cast<double>(mm), -1e15, 1e15)));
    }
    return "altezza px (≈ " + std::to_string(whole) + " mm)";
}

float text_preview_scale(float available_width, float texture_width, float texture_height) {
    if (!(texture_width > 0.0f) || !(texture_height > 0.0f)) {
        return 1.0f;
    }
    // A 400×60 texture in 200 points of width gives min(0.5, 1.5, 1) = 0.5; a negative available
    // width gives 0, and non-positive or NaN texture sides already returned 1.
    return std::max(0.0f,
                    std::min({available_width / texture_width, 90.0f / texture_height, 1.0f}));
}

std::string font_count_label(size_t count) {
    return count_text(count, "carattere", "caratteri");
}

std::string chosen_font_label(const std::string& name) {
    return "Carattere: " + name + ". Clic sull'immagine per mettere la scritta.";
}

}  // namespace pelorin
