#pragma once

// What the vectoriser is asked to do, the presets, the colour-text parser and
// the curve-fitting settings derived from the parameters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trace/src/params/records.h"

namespace trace {

enum class TraceMode : uint8_t { BlackWhite = 0, Grey = 1, Colour = 2, FlatLogo = 3 };

struct TraceParams {
    std::string name = "document";
    std::vector<Rgb> fixed_colors;           // quantiser, palette_kind 3
    std::vector<std::string> palette_texts;  // flat-logo fixed palette ("#rrggbb")
    std::optional<std::string> note_text;
    std::optional<std::string> skip_color_text;  // background to leave out, with skip_color
    double quant_level = 50.0;
    double paths = 50.0;    // curve precision 0..100
    double corners = 75.0;  // corner sharpness 0..100
    double stroke_limit = 10.0;
    uint32_t colors = 6;
    uint32_t noise = 25;  // pixels
    bool photo = false;
    bool skip_color = false;
    bool snap_shapes = false;
    bool primitives = false;
    bool post_pass = false;
    bool gradients = false;
    bool fills = true;
    bool strokes = false;
    uint8_t mode = 0;          // TraceMode
    uint8_t palette_kind = 0;  // 0 fixed count, 1 from quant_level, 2 automatic, 3 fixed_colors
    uint8_t threshold = 128;
    bool operator==(const TraceParams&) const = default;
};

// Thresholds of the hard-corner restoration of outlines.
struct CornerRestore {
    double corner_angle = 35.0;  // degrees
    double corner_gap = 1.3;     // pixels
    double corner_arm = 3.5;     // pixels
    double arm_tolerance = 0.15;
    double corner_turn = 30.0;  // degrees
    double corner_shift = 1.3;
    bool operator==(const CornerRestore&) const = default;
};

// Curve-fitting settings of one trace; lengths in pixels, angles in degrees.
struct FitSettings {
    std::optional<CornerRestore> corner_restore = CornerRestore{};
    double resample_step = 0.25;
    double smoothing = 0.5;  // Gaussian sigma in pixels
    double soft_corner_angle = 48.75;
    double soft_corner_arm = 0.7;
    double fit_tolerance = 0.32748737341529166;  // largest deviation the fitter accepts
    double line_tolerance = 0.2;
    double circle_tolerance = 0.15;
    double check_tolerance = 1.4;
    double flatten_tolerance = 0.15;
    bool snap_lines = true;
    bool snap_arcs = false;
    bool snap_axes = false;
    bool operator==(const FitSettings&) const = default;
};

// The record of a preset id (white space trimmed, leading "[" and trailing "]"
// removed, ASCII case ignored); none for an unknown id.
std::optional<TraceParams> preset_params(std::string_view id);

// "#rrggbb" (any number of leading "#", surrounding white space allowed).
std::optional<Rgb> parse_hex_color(std::string_view text);

FitSettings fit_settings(const TraceParams& params);

}  // namespace trace
