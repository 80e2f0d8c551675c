#pragma once

// The Colori page's logic: starting a reduction, listing the colours an
// image uses, choosing a swatch and replacing its colour.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/app/documento/app_state.h"

namespace pelorin {

// More different colours than this is no palette worth listing.
inline constexpr size_t MAX_LISTED_COLORS = 64;
// The count stops here: a photograph needs no exact number to be refused.
inline constexpr size_t COUNT_STOP = 5000;
inline constexpr const char* TOO_MANY_COLORS_TEXT = "Troppi colori: prima riduci i colori.";

// Pixels with alpha above 128 per exact RGB, most frequent first (equal
// counts in order of first appearance); none when there are more than 64.
std::optional<std::vector<std::pair<Rgb, uint64_t>>> count_used_colors(const RgbaImage& image);

// "Mostra i colori usati".
void show_used_colors(AppState& state);

void clamp_color_controls(AppState& state);

// The colour job with the page's values; nothing without an image.
void start_color_job(AppState& state, bool flat);

std::string palette_count_text(size_t count);
// "#RRGGBB", upper-case.
std::string swatch_hover_text(const Rgb& color);
// A click on swatch i.
void choose_swatch(AppState& state, size_t index);

// Every pixel whose RGB lies within 2.0 of `from` takes `to`, alpha kept.
RgbaImage replace_color(const RgbaImage& image, const Rgb& from, const Rgb& to);
// "Sostituisci": replaces the chosen colour as one history step and keeps
// the list with the new colour in its place; an index outside it does nothing.
void replace_chosen_color(AppState& state);

}  // namespace pelorin
