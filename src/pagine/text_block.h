#pragma once

// The text tool's block on the Modifica page, apart from drawing it: the
// font search, the font and alignment choices and the texts with numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/documento/app_state.h"

namespace pelorin {

// Positions of the fonts whose lower-cased name contains the lower-cased
// search, in list order; every font for an empty search.
std::vector<size_t> matching_fonts(const std::vector<FontEntry>& fonts, std::string_view search);

// The font in use: the stored choice, held inside the list.
size_t chosen_font_index(size_t list_length, size_t font_index);

// A click on a font: remembered, re-rendered, and saved in the settings at once.
void choose_font(AppState& state, size_t index, const std::string& name);

// A click on an alignment re-renders even when it was already chosen.
void choose_alignment(AppState& state, uint8_t alignment);

// "altezza px (≈ {} mm)" for the letter height at the settings' resolution.
std::string text_height_label(float size, float dpi);

// The preview's scale: fits the width and 90 points of height, never enlarges.
float text_preview_scale(float available_width, float texture_width, float texture_height);

std::string font_count_label(size_t count);
std::string chosen_font_label(const std::string& name);

}  // namespace pelorin
