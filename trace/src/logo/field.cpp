/*
 * Builds smooth, supersampled coverage fields from colour planes. Each plane is surrounded by
 * FIELD_PADDING border cells and turned into cubic B-spline coefficients by an in-place prefilter
 * along rows and then columns. The spline is then evaluated at `factor` samples per cell with
 * precomputed four-tap weights and mirrored indexes, and the results are clamped to [0, 1].
 * Comparing the fields of all planes sample by sample gives each plane's lead over its strongest
 * rival, either through Winners or in place by blocks. region_outlines then applies marching
 * squares to one margin and links the segments into closed rings. FieldScratch buffers carry
 * coefficient and ring storage between calls, and fields that are compared must all have the same
 * size.
 */
#include "trace/src/logo/field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "geom/src/large_pages.h"

namespace trace {

// The layout is FIELD_PADDING full border rows, then each source row wrapped by FIELD_PADDING
// border cells on both sides, then FIELD_PADDING border rows. For example, width 4 and height 2
// give a 10 × 8 result of 80 values. `plane` must hold at least width × height values.
Plane padded_plane(const Plane& plane, uint32_t width, uint32_t height, float border) {
    const size_t pw = size_t{width} + 2 * FIELD_PADDING;
    const size_t ph = size_t{height} + 2 * FIELD_PADDING;
    Plane padded;
    geom::reserve_on_large_pages(padded, pw * ph);
    padded.insert(padded.end(), FIELD_PADDING * pw, border);
    for (size_t y = 0; y < height; ++y) {
        padded.insert(padded.end(), FIELD_PADDING, border);
        const auto row = plane.begin() + std::ptrdiff_t(y * width);
        padded.insert(padded.end(), row, row + std::ptrdiff_t(width));
        padded.insert(padded.end(), FIELD_PADDING, border);
    }
    padded.insert(padded.end(), FIELD_PADDING * pw, border);
    return padded;
}

std::vector<Plane> padded_planes(const std::vector<Plane>& planes, uint32_t width, uint32_t height,
                                 size_t transparency) {
    std::vector<Plane> out;
    out.reserve(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        // Only the plane at index `transparency` gets a border of 1.0, so outside the grid that
        // plane wins every comparison. An index past the end leaves every border at 0.
        out.push_back(padded_plane(planes[p], width, height, p == transparency ? 1.0f : 0.0f));
    }
    return out;
}

namespace {

constexpr double POLE = -0.2679491924311228;  // √3 − 2

// In-place cubic B-spline prefilter of one line with mirror boundaries.
void prefilter_line(double* c, size_t n, size_t stride) {
    // A line of fewer than two samples is left as it is. This also keeps the later n − 2 index
    // from underflowing.
    if (n < 2) {
        return;
    }
    const double z = POLE;
    // For this pole the gain works out to 6.0, which is applied once to every sample before the
    // two recursive passes.
    const double gain = (1.0 - z) * (1.0 - 1.0 / z);
    for (size_t k = 0; k < n; ++k) {
        c[k * stride] *= gain;
    }
    double first;
    // Short lines get the exact causal start value for mirror boundaries from a closed sum over
    // the whole line. Longer lines truncate the sum to 16 terms, because |z|^16 is below 1e-9.
    if (n < 17) {
        double zn = z;
        const double iz = 1.0 / z;
        double z2n = std::pow(z, double(n - 1));
        double sum = c[0] + z2n * c[(n - 1) * stride];
        z2n *= z2n * iz;
        for (size_t k = 1; k + 1 < n; ++k) {
            sum += (zn + z2n) * c[k * stride];
            zn *= z;
            z2n *= iz;
        }
        first = sum / (1.0 - zn * zn);
    } else {
        double zn = z;
        double sum = c[0];
        for (size_t k = 1; k < 16; ++k) {
            sum += zn * c[k * stride];
            zn *= z;
        }
        first = sum;
    }
    c[0] = first;
    // This is the causal pass. Each sample adds z times the already filtered sample before it.
    for (size_t k = 1; k < n; ++k) {
        c[k * stride] += z * c[(k - 1) * stride];
    }
    // This sets the start value of the anticausal pass for a mirror boundary at the last sample.
    const double last_factor = z / (z * z - 1.0);
    c[(n - 1) * stride] = last_factor * (c[(n - 1) * stride] + z * c[(n - 2) * stride]);
    // The `k-- > 0` form runs k from n − 2 down to 0 without the unsigned counter wrapping.
    for (size_t k = n - 1; k-- > 0;) {
        c[k * stride] = z * (c[(k + 1) * stride] - c[k * stride]);
    }
}

// prefilter_line along every row of a w × h block, eight rows at a time so
// that their recursions overlap; each row sees exactly the arithmetic above.
void prefilter_rows(double* c, size_t w, size_t h) {
    // Rows shorter than 17 fall back to prefilter_line, because the grouped path only implements
    // the truncated 16-term start. That start needs at least 16 samples in each row.
    if (w < 17) {
        for (size_t y = 0; y < h; ++y) {
            prefilter_line(c + y * w, w, 1);
        }
        return;
    }
    constexpr size_t GROUP = 8;
    const double z = POLE;
    const double gain = (1.0 - z) * (1.0 - 1.0 / z);
    const double last_factor = z / (z * z - 1.0);
    // Rows are handled in groups of eight, and the last group may hold fewer.
    for (size_t y0 = 0; y0 < h; y0 += GROUP) {
        const size_t g = std::min(GROUP, h - y0);
        double* row[GROUP];
        for (size_t r = 0; r < g; ++r) {
            row[r] = c + (y0 + r) * w;
            for (size_t k = 0; k < w; ++k) {
                row[r][k] *= gain;
            }
            double zn = z;
            double sum = row[r][0];
            for (size_t k = 1; k < 16; ++k) {
                sum += zn * row[r][k];
                zn *= z;
            }
            row[r][0] = sum;
        }
        // The row index is the inner loop, so eight independent recursions advance together. Each
        // row still gets exactly the operations that prefilter_line would apply in the same order.
        for (size_t k = 1; k < w; ++k) {
            for (size_t r = 0; r < g; ++r) {
                row[r][k] += z * row[r][k - 1];
            }
        }
        for (size_t r = 0; r < g; ++r) {
            row[r][w - 1] = last_factor * (row[r][w - 1] + z * row[r][w - 2]);
        }
        for (size_t k = w - 1; k-- > 0;) {
            for (size_t r = 0; r < g; ++r) {
                row[r][k] = z * (row[r][k + 1] - row[r][k]);
            }
        }
    }
}

// The same filter down every column of a w-wide block at once, row by row,
// so memory is walked in order; each column sees exactly the arithmetic above.
void prefilter_columns(double* c, size_t w, size_t n) {
    // `c` holds n rows of w values, and each of the w columns is filtered over n samples.
    if (n < 2) {
        return;
    }
    const double z = POLE;
    const double gain = (1.0 - z) * (1.0 - 1.0 / z);
    for (size_t i = 0; i < w * n; ++i) {
        c[i] *= gain;
    }
    // The causal start values are accumulated per column, beginning from row 0 after the gain has
    // been applied.
    std::vector<double> first(c, c + w);
    if (n < 17) {
        const double iz = 1.0 / z;
        const double z2n0 = std::pow(z, double(n - 1));
        double* last = c + (n - 1) * w;
        for (size_t x = 0; x < w; ++x) {
            first[x] = c[x] + z2n0 * last[x];
        }
        double zn = z;
        // As in prefilter_line, this factor starts at z^(2n − 3), so each column reproduces the
        // single-line arithmetic.
        double z2n = z2n0 * (z2n0 * iz);
        for (size_t k = 1; k + 1 < n; ++k) {
            const double f = zn + z2n;
            const double* row = c + k * w;
            for (size_t x = 0; x < w; ++x) {
                first[x] += f * row[x];
            }
            zn *= z;
            z2n *= iz;
        }
        const double d = 1.0 - zn * zn;
        for (size_t x = 0; x < w; ++x) {
            first[x] = first[x] / d;
        }
    } else {
        double zn = z;
        for (size_t k = 1; k < 16; ++k) {
            const double* row = c + k * w;
            for (size_t x = 0; x < w; ++x) {
                first[x] += zn * row[x];
            }
            zn *= z;
        }
    }
    // The start values are written into row 0 only after they are complete, because the loops
    // above still read the unfiltered row 0.
    std::copy(first.begin(), first.end(), c);
    for (size_t k = 1; k < n; ++k) {
        double* row = c + k * w;
        const double* prev = row - w;
        for (size_t x = 0; x < w; ++x) {
            row[x] += z * prev[x];
        }
    }
    const double last_factor = z / (z * z - 1.0);
    double* last = c + (n - 1) * w;
    const double* before = last - w;
    for (size_t x = 0; x < w; ++x) {
        last[x] = last_factor * (last[x] + z * before[x]);
    }
    for (size_t k = n - 1; k-- > 0;) {
        double* row = c + k * w;
        const double* next = row + w;
        for (size_t x = 0; x < w; ++x) {
            row[x] = z * (next[x] - row[x]);
        }
    }
}

// Reflects any index into [0, n) with period 2n − 2, so edge samples are not repeated. For
// example, with n = 4 and a period of 6, index −1 maps to 1 and index 4 maps to 2. With n = 1 the
// period would be zero, so the result is always 0.
size_t mirror_index(int64_t j, size_t n) {
    if (n == 1) {
        return 0;
    }
    const int64_t period = 2 * int64_t(n) - 2;
    int64_t m = j % period;
    if (m < 0) {
        m += period;
    }
    if (m >= int64_t(n)) {
        m = period - m;
    }
    return size_t(m);
}

// Weights and coefficient indexes of every output sample along one axis.
struct Taps {
    std::vector<std::array<double, 4>> weight;
    std::vector<std::array<size_t, 4>> index;
};

// Output sample i lies at t = (i + 0.5)/factor − 0.5 in coefficient units, which aligns sample
// centres. For factor 4 and i = 0, t = −0.375, giving a base of −1 and f = 0.625. The taps −2 … 1
// then mirror to 2, 1, 0, 1 when n ≥ 3. The four cubic B-spline weights always sum to 1.
Taps interpolation_taps(size_t n, uint32_t factor) {
    Taps taps;
    const size_t out = n * factor;
    taps.weight.resize(out);
    taps.index.resize(out);
    for (size_t i = 0; i < out; ++i) {
        const double t = (double(i) + 0.5) / double(factor) - 0.5;
        const double b = std::floor(t);
        const double f = t - b;
        const double f2 = f * f;
        const double f3 = f2 * f;
        const double g = 1.0 - f;
        taps.weight[i] = {g * g * g / 6.0, (3.0 * f3 - 6.0 * f2 + 4.0) / 6.0,
                          (-3.0 * f3 + 3.0 * f2 + 3.0 * f + 1.0) / 6.0, f3 / 6.0};
        const int64_t base = int64_t(b);
        for (int k = 0; k < 4; ++k) {
            taps.index[i][k] = mirror_index(base - 1 + k, n);
        }
    }
    return taps;
}

}  // namespace

// A convenience wrapper that allocates a fresh scratch buffer on every call.
Field coverage_field(const Plane& padded, uint32_t pw, uint32_t ph, uint32_t factor) {
    Field field;
    FieldScratch scratch;
    coverage_field_into(padded, pw, ph, factor, field, scratch);
    return field;
}

namespace {

// Rows of horizontally interpolated coefficients kept at a time: the four
// an output row reads lie within four consecutive rows.
constexpr size_t RING_ROWS = 8;

// The prefiltered, interpolated field of w × h coefficients already loaded
// into scratch.coefficients.
void field_from_coefficients(size_t w, size_t h, uint32_t factor, Field& field,
                             FieldScratch& scratch) {
    // The row and column prefilters turn the values into spline coefficients in place. Their order
    // does not matter to the result, since the filter is separable.
    std::vector<double>& coef = scratch.coefficients;
    prefilter_rows(coef.data(), w, h);
    prefilter_columns(coef.data(), w, h);
    const Taps tx = interpolation_taps(w, factor);
    const Taps ty = interpolation_taps(h, factor);
    const size_t ow = w * factor, oh = h * factor;
    // Coefficient rows interpolated across when first needed, into a ring.
    std::vector<double>& ring = scratch.rows;
    ring.assign(RING_ROWS * ow, 0.0);
    // Records the coefficient row each ring slot holds, with SIZE_MAX marking an empty slot. Row y
    // always uses slot y % 8, so the four rows read for one output row never evict each other.
    std::array<size_t, RING_ROWS> held;
    held.fill(SIZE_MAX);
    // Returns coefficient row y interpolated across to ow values. The row is computed only when
    // its slot holds another row, so each coefficient row is normally interpolated once.
    auto across = [&](size_t y) -> const double* {
        double* line = ring.data() + (y % RING_ROWS) * ow;
        if (held[y % RING_ROWS] != y) {
            held[y % RING_ROWS] = y;
            const double* src = coef.data() + y * w;
            for (size_t i = 0; i < ow; ++i) {
                const auto& wt = tx.weight[i];
                const auto& ix = tx.index[i];
                line[i] = wt[0] * src[ix[0]] + wt[1] * src[ix[1]] + wt[2] * src[ix[2]] +
                          wt[3] * src[ix[3]];
            }
        }
        return line;
    };
    field.width = uint32_t(ow);
    field.height = uint32_t(oh);
    geom::reserve_on_large_pages(field.values, ow * oh);
    std::vector<float> out(ow);
    for (size_t j = 0; j < oh; ++j) {
        const auto& wt = ty.weight[j];
        const auto& iy = ty.index[j];
        const double* r0 = across(iy[0]);
        const double* r1 = across(iy[1]);
        const double* r2 = across(iy[2]);
        const double* r3 = across(iy[3]);
        for (size_t i = 0; i < ow; ++i) {
            const double v = wt[0] * r0[i] + wt[1] * r1[i] + wt[2] * r2[i] + wt[3] * r3[i];
            // Clamping is needed because B-spline interpolation of prefiltered coefficients can
            // overshoot a sharp step and go past 0 or 1.
            out[i] = static_cast<float>(std::clamp(v, 0.0, 1.0));
        }
        field.values.insert(field.values.end(), out.begin(), out.end());
    }
}

// Every entry point clears the field first, so an early return leaves an empty field rather than
// stale values.
void clear_field(Field& field) {
    field.width = 0;
    field.height = 0;
    field.values.clear();
}

}  // namespace

// Produces an empty field when any size or the factor is zero, or when `padded` holds fewer than
// pw × ph values. Otherwise the field is pw·factor × ph·factor samples.
void coverage_field_into(const Plane& padded, uint32_t pw, uint32_t ph, uint32_t factor,
                         Field& field, FieldScratch& scratch) {
    clear_field(field);
    if (pw == 0 || ph == 0 || factor == 0 || padded.size() < size_t{pw} * ph) {
        return;
    }
    const size_t w = pw, h = ph;
    geom::reserve_on_large_pages(scratch.coefficients, w * h);
    scratch.coefficients.assign(padded.begin(), padded.begin() + std::ptrdiff_t(w * h));
    field_from_coefficients(w, h, factor, field, scratch);
}

// Builds the padded layout of padded_plane directly in the double coefficient buffer. This skips
// the intermediate float copy while giving the same coefficients.
void padded_field_into(const Plane& plane, uint32_t width, uint32_t height, float border,
                       uint32_t factor, Field& field, FieldScratch& scratch) {
    clear_field(field);
    if (width == 0 || height == 0 || factor == 0 || plane.size() < size_t{width} * height) {
        return;
    }
    const size_t w = size_t{width} + 2 * FIELD_PADDING;
    const size_t h = size_t{height} + 2 * FIELD_PADDING;
    std::vector<double>& coef = scratch.coefficients;
    coef.clear();
    geom::reserve_on_large_pages(coef, w * h);
    coef.insert(coef.end(), FIELD_PADDING * w, double(border));
    for (size_t y = 0; y < height; ++y) {
        coef.insert(coef.end(), FIELD_PADDING, double(border));
        const auto row = plane.begin() + std::ptrdiff_t(y * width);
        coef.insert(coef.end(), row, row + std::ptrdiff_t(width));
        coef.insert(coef.end(), FIELD_PADDING, double(border));
    }
    coef.insert(coef.end(), FIELD_PADDING * w, double(border));
    field_from_coefficients(w, h, factor, field, scratch);
}

// Best and second both start at the lowest float, so the first field added always takes the lead,
// and label starts at 0.
Winners empty_winners(size_t samples) {
    const float lowest = std::numeric_limits<float>::lowest();
    return Winners{std::vector<float>(samples, lowest), std::vector<float>(samples, lowest),
                   std::vector<uint8_t>(samples, 0)};
}

// A value strictly above the best pushes the old best down to second. A value equal to the best
// only raises second, so on a tie the earlier plane keeps the label with a margin of 0. Only the
// samples both sides have are updated.
void add_to_winners(Winners& winners, const Field& field, uint8_t plane) {
    const size_t n = std::min(field.values.size(), winners.best.size());
    for (size_t i = 0; i < n; ++i) {
        const float v = field.values[i];
        if (v > winners.best[i]) {
            winners.second[i] = winners.best[i];
            winners.best[i] = v;
            winners.label[i] = plane;
        } else if (v > winners.second[i]) {
            winners.second[i] = v;
        }
    }
}

// The leading plane gets its lead over the runner-up, and every other plane gets its value minus
// the best, which is never positive. For example, values of 0.7 and 0.2 give margins of 0.5 and
// −0.5.
std::vector<float> plane_margin(const Field& field, const Winners& winners, uint8_t plane) {
    const size_t n = std::min(field.values.size(), winners.best.size());
    std::vector<float> margin(n);
    for (size_t i = 0; i < n; ++i) {
        const float v = field.values[i];
        margin[i] = winners.label[i] == plane ? v - winners.second[i] : v - winners.best[i];
    }
    return margin;
}

// Each field must hold at least `end` values. Within a block the winners are settled over every
// field before any traced field is overwritten, so the earlier overwrites cannot affect the
// result.
void margins_in_place(std::vector<Field>& fields, size_t traced, size_t begin, size_t end) {
    // In blocks, so that the winners of a block stay in registers and cache
    // while each plane is read once and then written once.
    constexpr size_t BLOCK = 256;
    const float lowest = std::numeric_limits<float>::lowest();
    float best[BLOCK];
    float second[BLOCK];
    uint8_t label[BLOCK];
    for (size_t at = begin; at < end; at += BLOCK) {
        const size_t n = std::min(BLOCK, end - at);
        std::fill_n(best, n, lowest);
        std::fill_n(second, n, lowest);
        std::fill_n(label, n, uint8_t{0});
        for (size_t p = 0; p < fields.size(); ++p) {
            const float* v = fields[p].values.data() + at;
            for (size_t i = 0; i < n; ++i) {
                if (v[i] > best[i]) {
                    second[i] = best[i];
                    best[i] = v[i];
                    label[i] = uint8_t(p);
                } else if (v[i] > second[i]) {
                    second[i] = v[i];
                }
            }
        }
        // Fields from index `traced` onward are only read. They still compete for best and second,
        // but their values are kept as they are.
        for (size_t p = 0; p < traced && p < fields.size(); ++p) {
            float* v = fields[p].values.data() + at;
            for (size_t i = 0; i < n; ++i) {
                v[i] = label[i] == p ? v[i] - second[i] : v[i] - best[i];
            }
        }
    }
}

// Each sample k = y·W + x owns two edges. Edge 2k is the horizontal edge to the right of the
// sample, and edge 2k + 1 is the vertical edge below it. Marching squares emits directed segments
// between the edges of each 2 × 2 square, and these are chained into rings. Samples with a margin
// above 0 count as inside.
std::vector<Outline> region_outlines(const std::vector<float>& margin, uint32_t width,
                                     uint32_t height) {
    std::vector<Outline> outlines;
    const size_t W = width, H = height;
    // At least 2 × 2 samples are needed to form a single square.
    if (W < 2 || H < 2 || margin.size() < W * H) {
        return outlines;
    }
    // Directed segments between square edges; sorted by start edge they serve as the map.
    struct Segment {
        uint64_t from;
        uint64_t to;
    };
    std::vector<Segment> segments;
    // Which samples of the two rows of a band of squares are inside: runs of
    // eight squares wholly inside or outside are passed over at once.
    std::vector<uint8_t> upper(W + 8, 0), lower(W + 8, 0);
    auto inside_of = [&](size_t y, std::vector<uint8_t>& out) {
        const float* row = margin.data() + y * W;
        for (size_t x = 0; x < W; ++x) {
            out[x] = row[x] > 0.0f ? 1 : 0;
        }
    };
    constexpr uint64_t ALL_INSIDE = 0x0101010101010101ull;
    inside_of(0, upper);
    for (size_t y = 0; y + 1 < H; ++y) {
        inside_of(y + 1, lower);
        for (size_t x = 0; x + 1 < W; ++x) {
            if (x + 9 <= W) {
                uint64_t t0, t1, b0, b1;
                std::memcpy(&t0, &upper[x], 8);
                std::memcpy(&t1, &upper[x + 1], 8);
                std::memcpy(&b0, &lower[x], 8);
                std::memcpy(&b1, &lower[x + 1], 8);
                // When both rows read as eight all-outside or eight all-inside bytes at both
                // offsets, squares x … x + 7 hold no edge. x += 7 together with the loop's ++x
                // then skips all eight.
                if (t0 == t1 && t0 == b0 && t0 == b1 && (t0 == 0 || t0 == ALL_INSIDE)) {
                    x += 7;  // squares x … x + 7 hold no edge
                    continue;
                }
            }
            // Bit 1 is the top-left corner, bit 2 top-right, bit 4 bottom-right and bit 8
            // bottom-left. Kinds 0 and 15 hold no edge.
            const int kind = upper[x] + 2 * upper[x + 1] + 4 * lower[x + 1] + 8 * lower[x];
            if (kind == 0 || kind == 15) {
                continue;
            }
            const float a = margin[y * W + x];
            const float b = margin[y * W + x + 1];
            const float c = margin[(y + 1) * W + x + 1];
            const float d = margin[(y + 1) * W + x];
            // T and L are this square's own top and left edges. R is the left edge of the next
            // sample, and B is the top edge of the sample below.
            const uint64_t T = 2 * (y * W + x);
            const uint64_t L = 2 * (y * W + x) + 1;
            const uint64_t R = 2 * (y * W + x + 1) + 1;
            const uint64_t B = 2 * ((y + 1) * W + x);
            auto seg = [&](uint64_t from, uint64_t to) { segments.push_back({from, to}); };
            switch (kind) {
                case 1:
                    seg(L, T);
                    break;
                case 2:
                    seg(T, R);
                    break;
                case 3:
                    seg(L, R);
                    break;
                case 4:
                    seg(R, B);
                    break;
                // In a saddle, where the two diagonal corners are inside, the mean of the four
                // corners decides the shape. A positive mean cuts off the outside corners, so the
                // inside region stays connected. Otherwise the inside corners are cut off
                // separately.
                case 5: {
                    const float mean = (((a + b) + c) + d) / 4.0f;
                    if (mean > 0.0f) {
                        seg(R, T);
                        seg(L, B);
                    } else {
                        seg(L, T);
                        seg(R, B);
                    }
                    break;
                }
                case 6:
                    seg(T, B);
                    break;
                case 7:
                    seg(L, B);
                    break;
                case 8:
                    seg(B, L);
                    break;
                case 9:
                    seg(B, T);
                    break;
                case 10: {
                    const float mean = (((a + b) + c) + d) / 4.0f;
                    if (mean > 0.0f) {
                        seg(T, L);
                        seg(B, R);
                    } else {
                        seg(T, R);
                        seg(B, L);
                    }
                    break;
                }
                case 11:
                    seg(B, R);
                    break;
                case 12:
                    seg(R, L);
                    break;
                case 13:
                    seg(R, T);
                    break;
                case 14:
                    seg(T, L);
                    break;
                default:
                    break;
            }
        }
        upper.swap(lower);
    }
    // A stable sort by start edge keeps emission order among equal starts, so the dedup loop below
    // keeps the one emitted last.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& p, const Segment& q) { return p.from < q.from; });
    // Keep one entry per start edge, the last one written, as a map would.
    std::vector<Segment> map;
    map.reserve(segments.size());
    for (const Segment& s : segments) {
        if (!map.empty() && map.back().from == s.from) {
            map.back() = s;
        } else {
            map.push_back(s);
        }
    }
    std::vector<uint8_t> removed(map.size(), 0);
    size_t remaining = map.size();
    // Returns the map index of the unused segment that starts at `edge`. If there is no such
    // segment, or it has already been used, it returns map.size().
    auto find = [&](uint64_t edge) -> size_t {
        auto it = std::lower_bound(map.begin(), map.end(), edge,
                                   [](const Segment& s, uint64_t e) { return s.from < e; });
        if (it == map.end() || it->from != edge) {
            return map.size();
        }
        const size_t i = size_t(it - map.begin());
        return removed[i] ? map.size() : i;
    };
    // The crossing is placed by linear interpolation of the margin along the edge, clamped to the
    // edge. For example, l = 0.3 and m = −0.1 give s = 0.75, which on a top edge is the point (x +
    // 0.75, y). Ends that are nearly equal give the midpoint instead.
    auto edge_point = [&](uint64_t edge) {
        const uint64_t k = edge / 2;
        const size_t x = size_t(k % W);
        const size_t y = size_t(k / W);
        const double l = margin[y * W + x];
        const bool top = edge % 2 == 0;
        const double m = top ? margin[y * W + x + 1] : margin[(y + 1) * W + x];
        double s = 0.5;
        if (!(std::abs(l - m) < 1e-12)) {
            s = std::clamp(l / (l - m), 0.0, 1.0);
        }
        return top ? FieldPoint{double(x) + s, double(y)} : FieldPoint{double(x), double(y) + s};
    };
    for (size_t start = 0; start < map.size(); ++start) {
        if (removed[start]) {
            continue;
        }
        const uint64_t first = map[start].from;
        // No walk can take more steps than there are unused segments left, so this bound always
        // ends the loop.
        const size_t budget = remaining + 1;
        Outline ring;
        uint64_t edge = first;
        bool closed = false;
        for (size_t steps = 0; steps < budget; ++steps) {
            const size_t i = find(edge);
            if (i == map.size()) {
                break;
            }
            ring.push_back(edge_point(edge));
            removed[i] = 1;
            --remaining;
            edge = map[i].to;
            if (edge == first) {
                closed = true;
                break;
            }
        }
        // Only rings that return to their first edge with at least three points are kept. The
        // segments of an open chain stay marked as used even so.
        if (closed && ring.size() > 2) {
            outlines.push_back(std::move(ring));
        }
    }
    return outlines;
}

}  // namespace trace
