#pragma once

// The drawing tool and the stroke being drawn.

#include <array>
#include <cstdint>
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

enum class StrokeShape : uint8_t { Freehand = 0, Line = 1, Rectangle = 2, Ellipse = 3 };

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
