/*
 * Drives the flat-logo trace from pixels to shapes. The image becomes a cell grid, a palette of
 * flat colours is found and checked for enough flatness, and each cell is unmixed into per-colour
 * coverage planes; the grid is coarsened first when too many cell values remain unexplained. The
 * planes become supersampled fields, which are turned into margins over all planes at once,
 * outlined, and fitted into shapes under one anchor budget shared by every plane. Quick whole-grid
 * passes use at most four workers, while the field, margin and shape stages use the full thread
 * count.
 */
#include "trace/src/logo/pipeline.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_set>

#include "trace/src/layers/parallel_map.h"
#include "trace/src/logo/extra.h"
#include "trace/src/logo/field.h"
#include "trace/src/logo/palette.h"
#include "trace/src/logo/shapes.h"

namespace trace {

namespace {

// Above this many distinct unexplained cell values, the grid is coarsened before unmixing;
// count_unexplained_values stops counting just past it.
constexpr size_t MAX_UNEXPLAINED_VALUES = 150000;
// Grids of at most this many cells are never coarsened, however many values they leave
// unexplained.
constexpr size_t SMALL_GRID_CELLS = 16384;
// The coarsening loop stops after this many doublings of the cell size, even if the count is still
// too high.
constexpr int MAX_DOUBLINGS = 6;
// Target total of field samples: field_factor picks the samples per cell side so that the padded
// cells times its square stay near this.
constexpr uint64_t FIELD_SAMPLE_BUDGET = 6000000;
// Workers for the quick whole-grid passes. Each pass starts its own threads,
// and past four of them the system stops reusing the freed thread stacks:
// starting more costs the calling thread more than they save.
constexpr size_t QUICK_PASS_WORKERS = 4;

// Hash-set key holding a cell's raw bits, so two keys are equal only for bit-identical cells.
struct ValueKey {
    uint64_t lo, hi;
    bool operator==(const ValueKey&) const = default;
};
struct ValueKeyHash {
    size_t operator()(const ValueKey& k) const {
        // Mixes both halves into one word; the final shift folds the high bits down into the low
        // ones.
        uint64_t h = k.lo * 0x9E3779B97F4A7C15ull;
        h ^= (k.hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 29));
    }
};

}  // namespace

// Each worker range collects its own set and stops once it holds limit + 1 values. The sets are
// then merged in range order, returning as soon as the union passes the limit. So the answer is
// exact up to limit and is limit + 1 beyond it, whatever the split.
size_t count_unexplained_values(const CellGrid& grid, const std::vector<Quad>& quads, size_t limit,
                                size_t threads) {
    using ValueSet = std::unordered_set<ValueKey, ValueKeyHash>;
    // Each range's distinct values, up to one past the limit, then their union.
    const std::vector<ValueSet> parts =
        parallel_ranges(threads, grid.size(), 65536, [&](size_t first, size_t last) {
            ValueSet seen;
            for (size_t i = first; i < last && seen.size() <= limit; ++i) {
                const Cell& cell = grid.cells[i];
                const Quad x{double(cell[0]), double(cell[1]), double(cell[2]), double(cell[3])};
                // Cells within PURE_DISTANCE of some unmixing colour count as explained; the
                // pair's second member is a squared distance, hence the root.
                if (std::sqrt(nearest_quad(quads, x).second) < PURE_DISTANCE) {
                    continue;
                }
                // Copies the cell's bits rather than its numeric values, so values differing in
                // any bit count as distinct.
                ValueKey key;
                std::memcpy(&key.lo, &cell[0], 8);
                std::memcpy(&key.hi, &cell[2], 8);
                seen.insert(key);
            }
            return seen;
        });
    // One range needs no merge; its set is already capped at limit + 1.
    if (parts.size() == 1) {
        return parts[0].size();
    }
    ValueSet all;
    for (const ValueSet& part : parts) {
        for (const ValueKey& key : part) {
            all.insert(key);
            if (all.size() > limit) {
                return all.size();
            }
        }
    }
    return all.size();
}

// Example: a 300 × 300 padded grid has 90000 cells, and 6000000 / 90000 = 66, whose root floors to
// 8. A 1000 × 1000 grid gives 6 and a root of 2. Zero cells give a quotient of 0 and so the floor
// of 2.
uint32_t field_factor(uint64_t pw, uint64_t ph) {
    const uint64_t cells = pw * ph;
    const uint64_t quotient = cells == 0 ? 0 : FIELD_SAMPLE_BUDGET / cells;
    const uint64_t f = uint64_t(std::floor(std::sqrt(double(quotient))));
    return uint32_t(std::clamp<uint64_t>(f, 2, 8));
}

TraceOutcome trace_flat_logo(const geom::RgbaImage& image, const TraceParams& params,
                             uint64_t max_anchors, size_t threads) {
    // A zero-sized or invalid image yields an empty result rather than an error.
    if (image.width == 0 || image.height == 0 || !image.valid()) {
        return TraceResult{};
    }
    const size_t quick = std::min(threads, QUICK_PASS_WORKERS);
    CellGrid grid = cell_grid(image, 1, quick);

    // Flat cells feed both the palette and the flatness share; an error from the palette is passed
    // back unchanged.
    const std::vector<uint8_t> flat = flat_cells(grid, quick);
    auto palette_or_error = flat_palette(grid, flat, params, quick);
    if (auto* error = std::get_if<TraceError>(&palette_or_error)) {
        return *error;
    }
    FlatPalette palette = std::move(std::get<FlatPalette>(palette_or_error));
    if (palette.empty()) {
        return TraceResult{};
    }
    // Too small a share of flat cells rejects the image as not a flat logo, reporting the share
    // found.
    const double share = flatness_share(grid, flat, palette, quick);
    if (share < MIN_FLATNESS_SHARE) {
        return TraceError{trace_error::NotFlatLogo{share}};
    }

    // Busy pictures: coarser cells until the colours to unmix stay bounded.
    std::vector<Quad> quads = palette_quads(palette);
    // Exits when the grid is small enough or the count is within the limit; otherwise the cell
    // size doubles. After the last allowed doubling, the rebuilt grid is kept even though its
    // count was never checked.
    for (int doublings = 0;;) {
        if (grid.size() <= SMALL_GRID_CELLS ||
            count_unexplained_values(grid, quads, MAX_UNEXPLAINED_VALUES, quick) <=
                MAX_UNEXPLAINED_VALUES) {
            break;
        }
        grid = cell_grid(image, 2 * grid.factor, quick);
        if (++doublings == MAX_DOUBLINGS) {
            break;
        }
    }

    // Coverage per palette plane, plus a residual of what the palette leaves unexplained.
    Coverage coverage = unmix_coverage(grid, quads, quick);
    // Palette texts in the params fix the palette, so no extra colours are searched for.
    const bool fixed = !params.palette_texts.empty();
    if (!fixed && palette.size() < MAX_FLAT_COLOURS) {
        const std::vector<Rgb> extra = find_extra_colors(grid, coverage.residual, palette, quick);
        if (!extra.empty()) {
            // Extra colours are appended only up to MAX_FLAT_COLOURS. After merging, the quads and
            // coverage are rebuilt so every later stage sees the final palette.
            for (const Rgb& c : extra) {
                if (palette.size() >= MAX_FLAT_COLOURS) {
                    break;
                }
                palette.push_back(c);
            }
            palette = merge_mixed_colors(grid, std::move(palette));
            quads = palette_quads(palette);
            coverage = unmix_coverage(grid, quads, quick);
        }
    }
    // Blend assignments run on the final coverage, before the planes are conditioned and labelled.
    assign_edge_blends(coverage, grid, quads, quick);
    assign_between_blends(coverage, grid, quads, quick);
    const size_t n = palette.size();
    // condition_planes also reports whether edges are hard, which later selects other fit settings
    // and tolerances.
    const bool hard_edges = condition_planes(coverage.planes, grid.width, grid.height, n, quick);
    // One dominant plane per cell, used later to decide where shapes overlap their neighbours.
    const std::vector<uint8_t> labels = label_grid(coverage.planes, grid.size(), quick);
    // The residual is no longer needed; clearing it frees its memory before the fields are built.
    coverage.residual = Plane{};

    // The grid padded on every side; the field factor is chosen from this padded size.
    const uint32_t pw = grid.width + 2 * FIELD_PADDING;
    const uint32_t ph = grid.height + 2 * FIELD_PADDING;
    const uint32_t F = field_factor(pw, ph);
    // Every plane's field once (padded on its worker), then all margins at
    // once: the winners of a sample are decided from all the fields and
    // never stored.
    struct FieldWork {
        const std::vector<Plane>* planes;
        uint32_t width, height, factor;
        size_t transparency;
    };
    // Plane n + 1 is transparency. Its padding is filled with 1 so that the outside of the image
    // counts as transparent; every other plane pads with 0.
    const FieldWork field_work{&coverage.planes, grid.width, grid.height, F, n + 1};
    std::vector<size_t> plane_ids(coverage.planes.size());
    std::iota(plane_ids.begin(), plane_ids.end(), size_t{0});
    std::vector<Field> fields = parallel_map(
        threads, std::span<const size_t>(plane_ids), field_work, [](const FieldWork& w, size_t p) {
            Field field;
            FieldScratch scratch;
            padded_field_into((*w.planes)[p], w.width, w.height, p == w.transparency ? 1.0f : 0.0f,
                              w.factor, field, scratch);
            return field;
        });
    // The planes are freed once every field exists.
    coverage.planes = {};
    // With skip_color, the white plane n is left out of tracing.
    const size_t traced = params.skip_color ? n : n + 1;  // palette planes, then white
    const size_t samples = fields.empty() ? 0 : fields[0].values.size();
    // Samples are split into bands of 65536, so each worker writes a disjoint range of every
    // field; a sample's margins depend only on that sample across all fields.
    constexpr size_t BAND = size_t{1} << 16;
    std::vector<size_t> bands((samples + BAND - 1) / BAND);
    std::iota(bands.begin(), bands.end(), size_t{0});
    // Shared through a pointer so that every worker edits the same fields; the worker's return
    // value is unused.
    std::vector<Field>* const fields_ref = &fields;
    parallel_map(threads, std::span<const size_t>(bands), fields_ref,
                 [traced, samples](std::vector<Field>* const& all, size_t band) {
                     margins_in_place(*all, traced, band * BAND,
                                      std::min(samples, (band + 1) * BAND));
                     return 0;
                 });
    // Untraced planes (transparency, and white with skip_color) are dropped once their values have
    // served the margins.
    fields.resize(std::min(traced, fields.size()));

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
    // The minimum area depends on the noise setting and the cell size; see minimum_area.
    ctx.min_area = minimum_area(params.noise, grid.factor);
    ctx.settings = logo_fit_settings(params, hard_edges);
    ctx.max_anchors = max_anchors;
    // Running anchor total across all planes, read and added to by every plane's shape stage.
    std::atomic<uint64_t> anchors{0};
    ctx.shared_anchors = &anchors;

    // The planes at once, each with its own budget and the shared total: the
    // trace fails exactly when the planes one after another would.
    struct PlaneWork {
        std::vector<Field>* fields;
        const ShapeContext* context;
    };
    struct PlaneShapes {
        std::optional<TraceError> error;
        std::vector<ShapeRecord> records;
    };
    const PlaneWork work{&fields, &ctx};
    std::vector<size_t> traced_ids(fields.size());
    std::iota(traced_ids.begin(), traced_ids.end(), size_t{0});
    std::vector<PlaneShapes> planes = parallel_map(
        threads, std::span<const size_t>(traced_ids), work, [](const PlaneWork& w, size_t p) {
            Field& field = (*w.fields)[p];
            const std::vector<Outline> outlines =
                region_outlines(field.values, field.width, field.height);
            // The field is released as soon as its outlines exist, to bound memory while planes
            // run.
            field = Field{};
            PlaneShapes out;
            // Each plane has its own budget; only the shared atomic ties the planes together.
            ShapeBudget budget;
            out.error = trace_plane_shapes(uint32_t(p), outlines, *w.context, budget, out.records);
            return out;
        });
    std::vector<ShapeRecord> records;
    // Planes are checked in order, so the error returned is that of the lowest failing plane, and
    // records keep plane order ahead of the stable sort.
    for (PlaneShapes& plane : planes) {
        if (plane.error) {
            return *plane.error;
        }
        for (ShapeRecord& r : plane.records) {
            records.push_back(std::move(r));
        }
    }

    TraceResult result = flat_logo_result(std::move(records), palette, grid.factor);
    // The working size is reported only when cells are larger than a pixel.
    if (grid.factor >= 2) {
        result.working_size = std::make_pair(grid.width, grid.height);
    }
    return result;
}

}  // namespace trace
