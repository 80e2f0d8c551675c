#include "trace/src/contour/component_runs.h"

#include <algorithm>

#include "geom/src/equal_run.h"
#include "trace/src/contour/components.h"

namespace trace {

namespace {

// The runs of every row, each numbered with its own index for now.
void find_runs(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height,
               RunComponents& out) {
    out.row_begin.reserve(size_t{height} + 1);
    const uint8_t* row = mask.data();
    for (uint32_t y = 0; y < height; ++y, row += width) {
        out.row_begin.push_back(out.runs.size());
        uint32_t x = 0;
        while (x < width) {
            x = static_cast<uint32_t>(geom::zero_run_end(row, x, width));
            if (x == width) {
                break;
            }
            const uint32_t x0 = x;
            x = static_cast<uint32_t>(geom::nonzero_run_end(row, x, width));
            out.runs.push_back({x0, x, static_cast<uint32_t>(out.runs.size())});
        }
    }
    out.row_begin.push_back(out.runs.size());
}

// Masks too large for 32-bit run indices: the runs take the numbers of the
// pixel labelling.
RunComponents runs_of_pixel_labels(const std::vector<uint8_t>& mask, uint32_t width,
                                   uint32_t height) {
    RunComponents out;
    ComponentLabels labels = label_components(mask, width, height);
    find_runs(mask, width, height, out);
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t k = out.row_begin[y]; k < out.row_begin[y + 1]; ++k) {
            out.runs[k].component = labels.component_of[size_t{y} * width + out.runs[k].x0];
        }
    }
    out.pixel_counts = std::move(labels.pixel_counts);
    return out;
}

}  // namespace

RunComponents label_runs(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height) {
    RunComponents out;
    if (uint64_t{width} * height != mask.size()) {
        return out;
    }
    if (mask.size() >= UINT32_MAX) {
        return runs_of_pixel_labels(mask, width, height);
    }
    find_runs(mask, width, height, out);
    number_run_components(out, height);
    return out;
}

void number_run_components(RunComponents& found, uint32_t height) {
    // Union-find over run indices kept in the runs' component field; every
    // set's root is its smallest index, the run holding the component's first
    // pixel, so numbering roots in run order numbers components by first pixel.
    std::vector<MaskRun>& runs = found.runs;
    auto root = [&](uint32_t i) {
        while (runs[i].component != i) {
            runs[i].component = runs[runs[i].component].component;
            i = runs[i].component;
        }
        return i;
    };
    for (uint32_t y = 1; y < height; ++y) {
        size_t a = found.row_begin[y - 1];
        const size_t a_end = found.row_begin[y];
        for (size_t b = found.row_begin[y]; b < found.row_begin[y + 1]; ++b) {
            while (a < a_end && runs[a].x1 <= runs[b].x0) {
                ++a;
            }
            // Runs above that share a column with b; the last may reach the next b.
            for (size_t k = a; k < a_end && runs[k].x0 < runs[b].x1; ++k) {
                const uint32_t ra = root(static_cast<uint32_t>(k));
                const uint32_t rb = root(static_cast<uint32_t>(b));
                runs[std::max(ra, rb)].component = std::min(ra, rb);
            }
        }
    }
    // Every parent lies before its run, so in run order it already holds its
    // component number.
    for (size_t i = 0; i < runs.size(); ++i) {
        const uint32_t p = runs[i].component;
        const uint64_t length = runs[i].x1 - runs[i].x0;
        if (p == i) {
            runs[i].component = static_cast<uint32_t>(found.pixel_counts.size());
            found.pixel_counts.push_back(length);
        } else {
            runs[i].component = runs[p].component;
            found.pixel_counts[runs[i].component] += length;
        }
    }
}

}  // namespace trace
