#include "trace/src/logo/pipeline.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "trace/src/logo/extra.h"
#include "trace/src/logo/field.h"
#include "trace/src/logo/palette.h"
#include "trace/src/logo/shapes.h"

namespace trace {

namespace {

constexpr size_t MAX_UNEXPLAINED_VALUES = 150000;
constexpr size_t SMALL_GRID_CELLS = 16384;
constexpr int MAX_DOUBLINGS = 6;
constexpr uint64_t FIELD_SAMPLE_BUDGET = 6000000;

struct ValueKey {
    uint64_t lo, hi;
    bool operator==(const ValueKey&) const = default;
};
struct ValueKeyHash {
    size_t operator()(const ValueKey& k) const {
        uint64_t h = k.lo * 0x9E3779B97F4A7C15ull;
        h ^= (k.hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 29));
    }
};

}  // namespace

size_t count_unexplained_values(const CellGrid& grid, const std::vector<Quad>& quads,
                                size_t limit) {
    std::unordered_set<ValueKey, ValueKeyHash> seen;
    for (const Cell& cell : grid.cells) {
        const Quad x{double(cell[0]), double(cell[1]), double(cell[2]), double(cell[3])};
        if (std::sqrt(nearest_quad(quads, x).second) < PURE_DISTANCE) {
            continue;
        }
        ValueKey key;
        std::memcpy(&key.lo, &cell[0], 8);
        std::memcpy(&key.hi, &cell[2], 8);
        seen.insert(key);
        if (seen.size() > limit) {
            break;
        }
    }
    return seen.size();
}

uint32_t field_factor(uint64_t pw, uint64_t ph) {
    const uint64_t cells = pw * ph;
    const uint64_t quotient = cells == 0 ? 0 : FIELD_SAMPLE_BUDGET / cells;
    const uint64_t f = uint64_t(std::floor(std::sqrt(double(quotient))));
    return uint32_t(std::clamp<uint64_t>(f, 2, 8));
}

TraceOutcome trace_flat_logo(const geom::RgbaImage& image, const TraceParams& params,
                             uint64_t max_anchors) {
    if (image.width == 0 || image.height == 0 || !image.valid()) {
        return TraceResult{};
    }
    CellGrid grid = cell_grid(image, 1);

    auto palette_or_error = flat_palette(grid, params);
    if (auto* error = std::get_if<TraceError>(&palette_or_error)) {
        return *error;
    }
    FlatPalette palette = std::move(std::get<FlatPalette>(palette_or_error));
    if (palette.empty()) {
        return TraceResult{};
    }
    const double share = flatness_share(grid, palette);
    if (share < MIN_FLATNESS_SHARE) {
        return TraceError{trace_error::NotFlatLogo{share}};
    }

    // Busy pictures: coarser cells until the colours to unmix stay bounded.
    std::vector<Quad> quads = palette_quads(palette);
    for (int doublings = 0;;) {
        if (grid.size() <= SMALL_GRID_CELLS ||
            count_unexplained_values(grid, quads, MAX_UNEXPLAINED_VALUES) <=
                MAX_UNEXPLAINED_VALUES) {
            break;
        }
        grid = cell_grid(image, 2 * grid.factor);
        if (++doublings == MAX_DOUBLINGS) {
            break;
        }
    }

    Coverage coverage = unmix_coverage(grid, quads);
    const bool fixed = !params.palette_texts.empty();
    if (!fixed && palette.size() < MAX_FLAT_COLOURS) {
        const std::vector<Rgb> extra = find_extra_colors(grid, coverage.residual, palette);
        if (!extra.empty()) {
            for (const Rgb& c : extra) {
                if (palette.size() >= MAX_FLAT_COLOURS) {
                    break;
                }
                palette.push_back(c);
            }
            palette = merge_mixed_colors(grid, std::move(palette));
            quads = palette_quads(palette);
            coverage = unmix_coverage(grid, quads);
        }
    }
    assign_edge_blends(coverage, grid, quads);
    const size_t n = palette.size();
    const bool hard_edges = condition_planes(coverage.planes, grid.width, grid.height, n);
    const std::vector<uint8_t> labels = label_grid(coverage.planes, grid.size());
    coverage.residual = Plane{};

    const uint32_t pw = grid.width + 2 * FIELD_PADDING;
    const uint32_t ph = grid.height + 2 * FIELD_PADDING;
    const uint32_t F = field_factor(pw, ph);
    const std::vector<Plane> padded =
        padded_planes(coverage.planes, grid.width, grid.height, n + 1);
    coverage.planes = {};

    Winners winners = empty_winners(size_t{pw} * F * size_t{ph} * F);
    Field field;
    FieldScratch scratch;
    for (size_t p = 0; p < padded.size(); ++p) {
        coverage_field_into(padded[p], pw, ph, F, field, scratch);
        add_to_winners(winners, field, uint8_t(p));
    }

    ShapeContext ctx;
    ctx.palette_size = n;
    ctx.grid_width = grid.width;
    ctx.grid_height = grid.height;
    ctx.factor = grid.factor;
    ctx.image_width = image.width;
    ctx.image_height = image.height;
    ctx.field_factor = F;
    ctx.labels = &labels;
    ctx.skip_color = params.skip_color;
    ctx.min_area = minimum_area(params.noise, grid.factor);
    ctx.settings = logo_fit_settings(params, hard_edges);
    ctx.max_anchors = max_anchors;
    ShapeBudget budget;
    std::vector<ShapeRecord> records;
    const size_t traced = params.skip_color ? n : n + 1;  // palette planes, then white
    for (size_t p = 0; p < traced; ++p) {
        // The field is made again rather than kept: only the winners live on.
        coverage_field_into(padded[p], pw, ph, F, field, scratch);
        margin_in_place(field.values, winners, uint8_t(p));
        const std::vector<Outline> outlines =
            region_outlines(field.values, field.width, field.height);
        if (auto error = trace_plane_shapes(uint32_t(p), outlines, ctx, budget, records)) {
            return *error;
        }
    }

    TraceResult result = flat_logo_result(std::move(records), palette, grid.factor);
    if (grid.factor >= 2) {
        result.working_size = std::make_pair(grid.width, grid.height);
    }
    return result;
}

}  // namespace trace
