#pragma once

// The records that carry one vectorisation out of the vectoriser, its errors
// and its progress callback.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geom/src/path_types.h"
#include "geom/src/rgba_image.h"
#include "geom/src/unset_allocator.h"

namespace trace {

using geom::Anchor;
using geom::Point;
using geom::Primitive;
using geom::RgbaImage;
using geom::Subpath;

using Rgb = std::array<uint8_t, 3>;

// One 16-bit palette label per pixel, row-major; NO_LABEL means none
// (transparent or masked out). Sized without a value, labels are unset: the
// step that makes a map writes every label.
using LabelMap = std::vector<uint16_t, geom::UnsetAllocator<uint16_t>>;
inline constexpr uint16_t NO_LABEL = 0xFFFF;

enum class ShapeKind : uint32_t { Fill = 0, Stroke = 1 };
enum class LineCap : uint8_t { Round = 0, Square = 1 };

struct GradientStop {
    double offset = 0.0;
    Rgb color{};
    bool operator==(const GradientStop&) const = default;
};

// Linear gradient: offset 0 at `start`, 1 at `end` (pixel centre is x + 0.5).
struct Gradient {
    std::vector<GradientStop> stops;
    Point start;
    Point end;
    bool operator==(const Gradient&) const = default;
};

struct TraceShape {
    ShapeKind kind = ShapeKind::Fill;
    double stroke_width = 0.0;
    std::vector<Subpath> subpaths;  // outer outline first, then its holes
    std::optional<Gradient> gradient;
    Primitive primitive;  // kind −1 when none
    uint64_t pixel_area = 0;
    LineCap line_cap = LineCap::Round;
    Rgb color{};
    bool operator==(const TraceShape&) const = default;
};

struct TraceResult {
    std::vector<TraceShape> shapes;  // paint order: earlier below later
    std::vector<Rgb> colors;
    std::vector<std::optional<size_t>> parents;  // empty unless the post-pass ran
    std::optional<std::pair<uint32_t, uint32_t>> working_size;
    bool operator==(const TraceResult&) const = default;
};

// The result of one vectorisation as the program holds it: the trace result
// and the pixel size of the image that was actually traced.
struct VectorDocument {
    std::vector<TraceShape> shapes;
    std::vector<Rgb> colors;
    std::vector<std::optional<size_t>> parents;
    std::optional<std::pair<uint32_t, uint32_t>> working_size;
    uint32_t width = 0;
    uint32_t height = 0;
};

namespace trace_error {
struct Decode {
    std::string text;
};
struct EmptyImage {};
struct TooLarge {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t limit_megapixels = 0;
};
struct NotFlatLogo {
    double share = 0.0;  // 0 to 1
};
struct BadColour {
    std::string text;
};
struct TooManyAnchors {
    uint64_t limit = 0;
};
struct Cancelled {};
}  // namespace trace_error

// The failure of a trace; alternatives in the order of their kind numbers 0..6.
using TraceError = std::variant<trace_error::Decode, trace_error::EmptyImage, trace_error::TooLarge,
                                trace_error::NotFlatLogo, trace_error::BadColour,
                                trace_error::TooManyAnchors, trace_error::Cancelled>;

std::string describe_trace_error(const TraceError& error);

// Either a trace result or the reason there is none.
using TraceOutcome = std::variant<TraceResult, TraceError>;

// (done, total) → go on? Called from several worker threads at once.
using ProgressCallback = std::function<bool(size_t, size_t)>;

bool never_cancel(size_t done, size_t total);

}  // namespace trace
