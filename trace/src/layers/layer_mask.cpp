#include "trace/src/layers/layer_mask.h"

#include <algorithm>

#include "geom/src/equal_run.h"
#include "geom/src/large_pages.h"

namespace trace {

// Without covered pixels the mask is written a run of labels at a time, and
// its runs are noted on the way rather than found again in a second sweep.
// Without the pixels, it is only the runs: a whole box of fresh memory costs
// more to fault in than the sweep itself.
LayerMask layer_mask(const LayerContext& ctx, const LabelBox& box,
                     const std::vector<uint8_t>& member, const std::vector<uint8_t>& covered,
                     bool pixels_needed) {
    const uint64_t bw = box.x1 - box.x0;
    const uint64_t bh = box.y1 - box.y0;
    LayerMask mask;
    const bool by_runs = covered.empty() && bw * bh < UINT32_MAX &&
                         (box.y1 - 1) * ctx.width + box.x1 <= ctx.labels.size();
    const bool write_pixels = pixels_needed || !by_runs;
    if (write_pixels) {
        geom::reserve_on_large_pages(mask.pixels, static_cast<size_t>(bw * bh));
        mask.pixels.resize(static_cast<size_t>(bw * bh));
    }
    if (by_runs) {
        mask.runs.emplace();
        mask.runs->row_begin.reserve(static_cast<size_t>(bh) + 1);
        // A layer of one label has that label's runs: room made once, not
        // grown (and copied) one run at a time. Several labels would only
        // give a bound, which can be far more than their merged runs.
        size_t labels_in = 0;
        uint64_t room = 0;
        for (size_t l = 0; l < ctx.label_runs.size() && l < member.size(); ++l) {
            labels_in += member[l] != 0 ? 1 : 0;
            room = member[l] != 0 ? ctx.label_runs[l] : room;
        }
        room = labels_in == 1 ? room : 0;
        mask.runs->runs.reserve(static_cast<size_t>(std::min<uint64_t>(room, bw * bh)));
    }
    uint8_t* out = mask.pixels.data();
    for (uint64_t y = 0; y < bh; ++y, out += write_pixels ? bw : 0) {
        const size_t row = static_cast<size_t>((box.y0 + y) * ctx.width + box.x0);
        if (by_runs) {
            RunComponents& runs = *mask.runs;
            runs.row_begin.push_back(runs.runs.size());
            const size_t row_first_run = runs.runs.size();
            const uint16_t* labels = ctx.labels.data() + row;
            for (size_t x = 0; x < bw;) {
                const size_t end = geom::equal_run_end(labels, x, static_cast<size_t>(bw));
                const uint8_t in = member[labels[x]];
                if (write_pixels) {
                    geom::fill_run(out, x, end, in);
                }
                if (in != 0) {
                    // Neighbouring labels of one layer make one run.
                    if (runs.runs.size() > row_first_run && runs.runs.back().x1 == x) {
                        runs.runs.back().x1 = static_cast<uint32_t>(end);
                    } else {
                        const auto index = static_cast<uint32_t>(runs.runs.size());
                        runs.runs.push_back(
                            {static_cast<uint32_t>(x), static_cast<uint32_t>(end), index});
                    }
                }
                x = end;
            }
            continue;
        }
        for (uint64_t x = 0; x < bw; ++x) {
            const size_t i = row + static_cast<size_t>(x);
            const uint16_t l = i < ctx.labels.size() ? ctx.labels[i] : NO_LABEL;
            const bool is_covered = i < covered.size() && covered[i] != 0;
            out[x] = is_covered ? 0 : member[l];
        }
    }
    if (by_runs) {
        mask.runs->row_begin.push_back(mask.runs->runs.size());
    }
    return mask;
}

RunComponents mask_components(LayerMask& mask, uint32_t width, uint32_t height) {
    if (!mask.runs) {
        return label_runs(mask.pixels, width, height);
    }
    RunComponents found = std::move(*mask.runs);
    mask.runs.reset();
    number_run_components(found, height);
    return found;
}

}  // namespace trace
