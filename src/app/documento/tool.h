#pragma once

// The drawing tool and the stroke being drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin {

enum class Tool : uint8_t {
    SpostaVista = 0,
    Selezione = 1,
    Pennello = 2,
    Gomma = 3,
    Linea = 4,
    Rettangolo = 5,
    Ellisse = 6,
    Secchiello = 7,
    Contagocce = 8,
    Testo = 9,
};

inline constexpr size_t TOOL_COUNT = 10;

// The edit page's label of each tool, by value.
inline constexpr std::array<const char*, TOOL_COUNT> TOOL_LABELS = {
    "Sposta la vista",   "Selezione",           "Pennello",   "Gomma", "Linea", "Rettangolo",
    "Cerchio / ellisse", "Secchiello (riempi)", "Contagocce", "Testo",
};

// The history description of a tool's edits, by value; null for tools that
// do not change the image.
inline constexpr std::array<const char*, TOOL_COUNT> TOOL_DESCRIPTIONS = {
    nullptr,      nullptr,   "Pennello", "Gomma", "Linea",
    "Rettangolo", "Ellisse", "Riempi",   nullptr, "Testo",
};

inline const char* tool_label(Tool tool) {
    auto i = static_cast<size_t>(tool);
    return i < TOOL_COUNT ? TOOL_LABELS[i] : "";
}

inline const char* tool_description(Tool tool) {
    auto i = static_cast<size_t>(tool);
    return i < TOOL_COUNT ? TOOL_DESCRIPTIONS[i] : nullptr;
}

enum class StrokeShape : uint8_t { Freehand = 0, Line = 1, Rectangle = 2, Ellipse = 3 };

// The shape a tool draws; none for the tools that draw no stroke.
inline std::optional<StrokeShape> stroke_shape(Tool tool) {
    switch (tool) {
        case Tool::Pennello:
        case Tool::Gomma:
            return StrokeShape::Freehand;
        case Tool::Linea:
            return StrokeShape::Line;
        case Tool::Rettangolo:
            return StrokeShape::Rectangle;
        case Tool::Ellisse:
            return StrokeShape::Ellipse;
        default:
            return std::nullopt;
    }
}

// One press of the primary button, from press to release.
struct Stroke {
    std::vector<std::pair<float, float>> points;  // image pixels, fractional
    float width = 0.0f;
    std::array<uint8_t, 4> color{};  // straight alpha
    bool filled = false;
    bool eraser = false;
    StrokeShape shape = StrokeShape::Freehand;
};

}  // namespace pelorin
