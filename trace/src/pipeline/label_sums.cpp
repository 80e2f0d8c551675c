/*
 * Sweeps a label map once, split into ranges of rows that run on worker threads, and collects per
 * label its pixel count, row runs and bounding box, plus luma histograms for labels 0 and 1. Each
 * range builds its own LabelSums through sum_rows, and sum_labels merges them with add. Counts and
 * histograms add, and boxes take the least and greatest, so the merged total does not depend on
 * how the rows were split. move_levels adjusts histograms that were counted before speck removal,
 * and label_boxes turns the sums into optional boxes.
 */
#include "trace/src/pipeline/label_sums.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "geom/src/equal_run.h"
#include "trace/src/layers/parallel_map.h"
#include "trace/src/quantize/color_space.h"

namespace trace {

namespace {

// Labels per range of rows on one worker.
constexpr size_t LABELS_PER_RANGE = size_t{1} << 16;

// The colour of a pixel without its alpha, as one number.
uint32_t rgb_key(const uint8_t* px) {
    // Loads the four RGBA bytes as one word and masks off the alpha byte, which is the high byte
    // on little-endian targets and the low byte otherwise. Two pixels that differ only in alpha
    // then give equal keys.
    uint32_t v = 0;
    std::memcpy(&v, px, 4);
    return v & (std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u);
}

// The lumas of a run of pixels labelled 0 or 1, a run of one colour at a
// time: flat pictures have long ones.
void add_levels(const RgbaImage& image, size_t begin, size_t end,
                std::array<uint64_t, 256>& levels) {
    // Each run of pixels that differ at most in alpha adds its whole length to the bin of its
    // first pixel's luma, so a flat region costs one luma computation. The caller must keep `end`
    // within the image's pixel count.
    for (size_t i = begin; i < end;) {
        const uint8_t* px = &image.pixels[i * 4];
        const uint32_t key = rgb_key(px);
        // Equal pixels first, a word at a time; then those differing in alpha.
        size_t j = geom::equal_pixel_run_end(image.pixels.data(), i, end);
        while (j < end && rgb_key(&image.pixels[j * 4]) == key) {
            ++j;
        }
        levels[luma(px[0], px[1], px[2])] += j - i;
        i = j;
    }
}

// A run of one label at a time.
LabelSums sum_rows(const LabelMap& labels, const RgbaImage& image, uint64_t width,
                   size_t palette_size, size_t first_row, size_t last_row, bool levels) {
    // Pixels are visited row by row, so the runs counted here never cross a row boundary even when
    // equal labels continue on the next row.
    LabelSums out(palette_size);
    const size_t n = labels.size();
    const size_t pixels = image.pixels.size() / 4;
    for (size_t row = first_row; row < last_row; ++row) {
        // Both ends are clamped to the map length, so a short final row is summed only as far as
        // the map goes.
        const size_t begin = std::min(n, row * width);
        const size_t end = std::min<size_t>(n, begin + width);
        for (size_t i = begin; i < end;) {
            const uint16_t l = labels[i];
            const size_t j = geom::equal_run_end(labels.data(), i, end);
            if (l <= 1 && levels) {
                // The upper end is clamped to the picture's pixel count. When the run starts at or
                // past that count, max(i, pixels) is i and the range is empty, so the image is
                // never read past its end.
                add_levels(image, i, std::min(j, std::max(i, pixels)),
                           l == 0 ? out.light : out.dark);
            }
            // Labels at or above the palette size, NO_LABEL among them, are left out of counts,
            // runs and boxes.
            if (l < palette_size) {
                out.counts[l] += j - i;
                ++out.runs[l];
                // x0 and x1 are columns within the row, and x1 is exclusive. A run over columns 3
                // to 7 gives x0 ≤ 3 and x1 ≥ 8.
                out.x0[l] = std::min<uint64_t>(out.x0[l], i - begin);
                out.x1[l] = std::max<uint64_t>(out.x1[l], j - begin);
                out.y0[l] = std::min<uint64_t>(out.y0[l], row);
                // Rows only grow within one range, so the latest row is also the greatest. Across
                // ranges, add takes the maximum.
                out.y1[l] = row + 1;
            }
            i = j;
        }
    }
    return out;
}

}  // namespace

// Boxes start at (UINT64_MAX, UINT64_MAX, 0, 0) so the first run's min and max replace them. A
// label with no pixels keeps these values, which label_boxes skips.
LabelSums::LabelSums(size_t palette_size)
    : counts(palette_size, 0),
      runs(palette_size, 0),
      x0(palette_size, UINT64_MAX),
      y0(palette_size, UINT64_MAX),
      x1(palette_size, 0),
      y1(palette_size, 0) {}

void LabelSums::add(const LabelSums& o) {
    // Only labels present in both sums are merged. Extra labels of the longer one are left as they
    // are.
    for (size_t l = 0; l < counts.size() && l < o.counts.size(); ++l) {
        counts[l] += o.counts[l];
        runs[l] += o.runs[l];
        x0[l] = std::min(x0[l], o.x0[l]);
        y0[l] = std::min(y0[l], o.y0[l]);
        x1[l] = std::max(x1[l], o.x1[l]);
        y1[l] = std::max(y1[l], o.y1[l]);
    }
    for (size_t v = 0; v < 256; ++v) {
        light[v] += o.light[v];
        dark[v] += o.dark[v];
    }
}

LabelSums sum_labels(const LabelMap& labels, const RgbaImage& image, uint64_t width,
                     size_t palette_size, size_t threads, bool levels) {
    // The row count is the label count divided by the width, rounded up. A width of 0 gives 0 rows
    // and an all-empty total.
    const size_t rows = width == 0 ? 0 : static_cast<size_t>((labels.size() + width - 1) / width);
    // Each range gets about 65536 labels' worth of rows, and at least one row. A width of 1000
    // gives 65 rows per range.
    const size_t grain = std::max<size_t>(1, LABELS_PER_RANGE / std::max<uint64_t>(width, 1));
    std::vector<LabelSums> parts =
        parallel_ranges(threads, rows, grain, [&](size_t first, size_t last) {
            return sum_rows(labels, image, width, palette_size, first, last, levels);
        });
    LabelSums total(palette_size);
    for (const LabelSums& p : parts) {
        total.add(p);
    }
    return total;
}

void move_levels(LumaLevels& levels, const RgbaImage& image,
                 const std::vector<Relabelled>& relabelled) {
    // The histogram pixels are read from the image at the relabelled ranges, so `image` must be
    // the picture the levels were first counted on.
    const size_t pixels = image.pixels.size() / 4;
    for (const Relabelled& r : relabelled) {
        // A relabel between two labels above 1 touches neither histogram.
        if (r.from > 1 && r.to > 1) {
            continue;
        }
        // The moved pixels' lumas are gathered once, then taken off the old label's histogram and
        // added to the new one's. A move from 0 to 1 shifts counts from light to dark.
        std::array<uint64_t, 256> moved{};
        add_levels(image, std::min(r.begin, pixels), std::min(r.end, pixels), moved);
        for (size_t v = 0; v < 256; ++v) {
            if (r.from <= 1) {
                (r.from == 0 ? levels.light : levels.dark)[v] -= moved[v];
            }
            if (r.to <= 1) {
                (r.to == 0 ? levels.light : levels.dark)[v] += moved[v];
            }
        }
    }
}

// A label is boxed only if it has pixels. Otherwise its sentinel box values would be meaningless.
std::vector<std::optional<LabelBox>> label_boxes(const LabelSums& sums) {
    std::vector<std::optional<LabelBox>> boxes(sums.counts.size());
    for (size_t l = 0; l < boxes.size(); ++l) {
        if (sums.counts[l] > 0) {
            boxes[l] = LabelBox{sums.x0[l], sums.y0[l], sums.x1[l], sums.y1[l]};
        }
    }
    return boxes;
}

}  // namespace trace
