#include "trace/src/pipeline/label_sums.h"

#include <algorithm>

#include "trace/src/layers/parallel_map.h"
#include "trace/src/quantize/color_space.h"

namespace trace {

namespace {

// Labels per range of rows on one worker.
constexpr size_t LABELS_PER_RANGE = size_t{1} << 16;

LabelSums sum_rows(const LabelMap& labels, const RgbaImage& image, uint64_t width,
                   size_t palette_size, size_t first_row, size_t last_row) {
    LabelSums out(palette_size);
    const size_t n = labels.size();
    const size_t pixels = image.pixels.size() / 4;
    for (size_t row = first_row; row < last_row; ++row) {
        const size_t begin = std::min(n, row * width);
        const size_t end = std::min<size_t>(n, begin + width);
        for (size_t i = begin; i < end; ++i) {
            const uint16_t l = labels[i];
            if (l <= 1 && i < pixels) {
                const uint8_t* px = &image.pixels[i * 4];
                (l == 0 ? out.light : out.dark)[luma(px[0], px[1], px[2])] += 1;
            }
            if (l >= palette_size) {
                continue;
            }
            const uint64_t x = i - begin;
            ++out.counts[l];
            out.x0[l] = std::min(out.x0[l], x);
            out.x1[l] = std::max(out.x1[l], x + 1);
            out.y0[l] = std::min<uint64_t>(out.y0[l], row);
            out.y1[l] = row + 1;
        }
    }
    return out;
}

}  // namespace

LabelSums::LabelSums(size_t palette_size)
    : counts(palette_size, 0),
      x0(palette_size, UINT64_MAX),
      y0(palette_size, UINT64_MAX),
      x1(palette_size, 0),
      y1(palette_size, 0) {}

void LabelSums::add(const LabelSums& o) {
    for (size_t l = 0; l < counts.size() && l < o.counts.size(); ++l) {
        counts[l] += o.counts[l];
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
                     size_t palette_size, size_t threads) {
    const size_t rows = width == 0 ? 0 : static_cast<size_t>((labels.size() + width - 1) / width);
    const size_t grain = std::max<size_t>(1, LABELS_PER_RANGE / std::max<uint64_t>(width, 1));
    std::vector<LabelSums> parts =
        parallel_ranges(threads, rows, grain, [&](size_t first, size_t last) {
            return sum_rows(labels, image, width, palette_size, first, last);
        });
    LabelSums total(palette_size);
    for (const LabelSums& p : parts) {
        total.add(p);
    }
    return total;
}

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
