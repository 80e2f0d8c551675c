/*
 * Logic behind the Vettorializza page, kept apart from drawing: it holds VectorOptions inside
 * their ranges, applies a preset only when the row changes, guards and starts the vectorise job,
 * and turns a finished trace::VectorDocument into counts, a colour list and a height in
 * millimetres. The last two functions open the SVG save chooser and switch to the hand-off page;
 * both only change AppState, for the UI to act on.
 */
#include "src/pagine/vettorializza.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/app/documento/app_state.h"
#include "src/app/documento/jobs.h"
#include "src/app/page_change.h"
#include "src/base/count_text.h"
#include "src/base/path_text.h"
#include "src/vett/vectorize.h"

namespace pelorin {

namespace {

double clamp_double(double value, double lo, double hi) {
    // std::clamp hands NaN back unchanged, so NaN is mapped to lo here.
    return std::isnan(value) ? lo : std::clamp(value, lo, hi);
}

}  // namespace

void clamp_vector_options(VectorOptions& options) {
    // A row past the table becomes the last index, so the page can index VECTOR_PRESETS with the
    // stored preset.
    options.preset = std::min<uint64_t>(options.preset, VECTOR_PRESETS.size() - 1);
    options.colors = std::clamp(options.colors, VECTOR_COLORS_MIN, VECTOR_COLORS_MAX);
    options.noise = std::clamp(options.noise, VECTOR_NOISE_MIN, VECTOR_NOISE_MAX);
    options.paths = clamp_double(options.paths, VECTOR_SLIDER_MIN, VECTOR_SLIDER_MAX);
    options.corners = clamp_double(options.corners, VECTOR_SLIDER_MIN, VECTOR_SLIDER_MAX);
}

void pick_vector_preset(VectorOptions& options, uint64_t row) {
    if (row != options.preset) {
        apply_vector_preset(options, row);
    }
}

float clamp_real_width(float mm) {
    return std::isnan(mm) ? REAL_WIDTH_DEFAULT : std::clamp(mm, REAL_WIDTH_MIN, REAL_WIDTH_MAX);
}

bool can_vectorize(const AppState& state) {
    return state.document.has_value() && !state.running_job.has_value();
}

void start_vectorize(AppState& state) {
    // The rule is checked again here, so a call made without a picture or while a job runs does
    // nothing.
    if (!can_vectorize(state)) {
        return;
    }
    spawn_vectorize_job(state, VECTORIZE_LABEL, state.vector_options);
}

VectorCounts vector_counts(const trace::VectorDocument& doc) {
    VectorCounts counts;
    counts.shapes = doc.shapes.size();
    // SIZE_MAX as the limit counts every distinct colour.
    counts.colors = shape_colors(doc, SIZE_MAX).size();
    for (const trace::TraceShape& shape : doc.shapes) {
        for (const geom::Subpath& sub : shape.subpaths) {
            counts.anchors += sub.anchors.size();
        }
    }
    return counts;
}

std::string vector_counts_text(const VectorCounts& counts) {
    return count_text(counts.shapes, "forma", "forme") + " \u00b7 " +
           count_text(counts.colors, "colore", "colori") + " \u00b7 " +
           count_text(counts.anchors, "punto", "punti");
}

std::vector<Rgb> shape_colors(const trace::VectorDocument& doc, size_t limit) {
    std::vector<Rgb> seen;
    // Sorted copy for the membership test: a photo may have thousands of shapes.
    std::vector<Rgb> sorted;
    for (const trace::TraceShape& shape : doc.shapes) {
        // Checked before each shape, so a limit of 0 gives an empty list; colours A, B, A, C with
        // a limit of 2 give A, B.
        if (seen.size() >= limit) {
            break;
        }
        auto it = std::lower_bound(sorted.begin(), sorted.end(), shape.color);
        if (it != sorted.end() && *it == shape.color) {
            continue;
        }
        // Inserting at the lower bound keeps sorted ordered for the next binary search, while seen
        // keeps first-appearance order.
        sorted.insert(it, shape.color);
        seen.push_back(shape.color);
    }
    return seen;
}

float vector_height_mm(uint32_t width, uint32_t height, float width_mm) {
    if (width == 0) {
        return 0.0f;
    }
    // A 400×300 picture drawn 100 mm wide is 75 mm high; a width of 0 returned 0 above instead of
    // dividing by zero.
    return static_cast<float>(height) * width_mm / static_cast<float>(width);
}

std::string vector_height_text(float height_mm) {
    char text[64];
    // 74.6 shows as "Altezza: 75 mm"; infinity or NaN shows 0.
    double shown = std::isfinite(height_mm) ? std::round(static_cast<double>(height_mm)) : 0.0;
    std::snprintf(text, sizeof text, "Altezza: %.0f mm", shown);
    return text;
}

void open_svg_chooser(AppState& state) {
    if (!state.document) {
        return;
    }
    // The start folder is the save-folder setting when set, otherwise the last folder used.
    std::optional<std::filesystem::path> start = state.settings.cartella_salva;
    if (!start) {
        start = state.settings.ultima_cartella;
    }
    // The picture's own extension would sit before the ".svg" shown beside it.
    state.chooser =
        FileChooser::create("Salva il disegno a contorni", ChooserMode::SaveSvg, std::move(start),
                            state.settings.anteprime,
                            name_without_extension(path_from_text(state.document->name)), "svg");
    state.chooser_purpose = ChooserPurpose::SaveSvg;
}

void go_to_handoff(AppState& state) {
    state.send_svg = true;
    set_page(state, Page::ANodaria);
}

}  // namespace pelorin
