/*
 * Works out the Colori page's actions on the open document: counting the exact colours of its
 * sufficiently opaque pixels into the swatch list, keeping the page's controls in range, starting
 * the reduction job and replacing one listed colour. show_used_colors fills state.used_colors,
 * choose_swatch records an index into it together with a replacement, and replace_chosen_color
 * reads both, pushes the edited image as one history step and clears the choice. The list and the
 * choice are shared state, so a choice stays meaningful only while its index is inside the list.
 */
#include "src/pagine/colori.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "src/app/documento/document.h"
#include "src/app/documento/jobs.h"
#include "src/base/count_text.h"
#include "src/disegno/tools.h"
#include "src/pagine/sfondo.h"

namespace pelorin {

std::optional<std::vector<std::pair<Rgb, uint64_t>>> count_used_colors(const RgbaImage& image) {
    std::vector<std::pair<Rgb, uint64_t>> counts;
    std::unordered_map<uint32_t, size_t> index;
    // Only whole pixels that both the buffer and the stated size cover are read: the smaller byte
    // count, rounded down to a multiple of four.
    size_t bytes = std::min<size_t>(image.pixels.size(), image.pixel_count() * 4) / 4 * 4;
    for (size_t i = 0; i < bytes; i += 4) {
        const uint8_t* p = image.pixels.data() + i;
        // Pixels with alpha of 128 or less are skipped and count toward no colour.
        if (p[3] <= 128) {
            continue;
        }
        uint32_t key = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        // The map gives each RGB key its row in counts, so rows stay in order of first appearance,
        // which the stable sort keeps for equal counts.
        auto [it, added] = index.try_emplace(key, counts.size());
        if (added) {
            counts.push_back({Rgb{p[0], p[1], p[2]}, 0});
            // Past COUNT_STOP distinct colours the scan stops early; the result is refused below
            // anyway, as it is far over MAX_LISTED_COLORS.
            if (counts.size() > COUNT_STOP) {
                break;
            }
        }
        ++counts[it->second].second;
    }
    if (counts.size() > MAX_LISTED_COLORS) {
        return std::nullopt;
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return counts;
}

void show_used_colors(AppState& state) {
    if (!state.document) {
        return;
    }
    auto counts = count_used_colors(state.document->image);
    if (!counts) {
        state.status_text = TOO_MANY_COLORS_TEXT;
        return;
    }
    state.used_colors = collect_palette_colors(*counts);
}

void clamp_color_controls(AppState& state) {
    state.reduce_color_count = std::clamp<uint32_t>(state.reduce_color_count, 2, 32);
    state.min_zone = std::min<uint32_t>(state.min_zone, 500);
    float& s = state.flat_strength;
    // NaN fails every comparison, so std::clamp would keep it; it becomes 0 instead.
    s = std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 100.0f);
}

void start_color_job(AppState& state, bool flat) {
    if (!state.document) {
        return;
    }
    spawn_reduce_colors_job(state, flat ? "Forme piatte…" : "Riduco i colori…",
                            state.reduce_color_count, state.flat_strength, state.min_zone, flat);
}

std::string palette_count_text(size_t count) {
    return count_text(count, "colore", "colori") +
           ". Clic su un colore (qui o sull'immagine) per cambiarlo.";
}

std::string swatch_hover_text(const Rgb& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned{c[0]}, unsigned{c[1]},
                  unsigned{c[2]});
    return text;
}

void choose_swatch(AppState& state, size_t index) {
    if (index >= state.used_colors.size()) {
        return;
    }
    const Rgb& c = state.used_colors[index];
    state.color_choice = ColorChoice{index, {c[0], c[1], c[2], 255}};
}

RgbaImage replace_color(const RgbaImage& image, const Rgb& from, const Rgb& to) {
    RgbaImage out = image;
    size_t bytes = out.pixels.size() / 4 * 4;
    for (size_t i = 0; i < bytes; i += 4) {
        uint8_t* p = out.pixels.data() + i;
        int dr = int{p[0]} - from[0];
        int dg = int{p[1]} - from[1];
        int db = int{p[2]} - from[2];
        // Squared distance against 2.0²: the same test without a root.
        if (dr * dr + dg * dg + db * db <= 4) {
            p[0] = to[0];
            p[1] = to[1];
            p[2] = to[2];
        }
    }
    return out;
}

void replace_chosen_color(AppState& state) {
    if (!state.color_choice || !state.document) {
        return;
    }
    size_t index = state.color_choice->index;
    if (index >= state.used_colors.size()) {
        return;
    }
    Rgb from = state.used_colors[index];
    Rgb to = straight_rgb(state.color_choice->replacement);
    std::vector<Rgb> colors = state.used_colors;
    colors[index] = to;
    push_history(state, replace_color(state.document->image, from, to), "Cambia colore");
    state.used_colors = std::move(colors);
    state.color_choice.reset();
}

}  // namespace pelorin
