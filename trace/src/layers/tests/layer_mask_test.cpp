/*
 * Checks the layer mask against the label map it is cut from. A randomized test compares the
 * mask's pixels, its noted runs and its traced outlines with those computed afresh. A small fixed
 * map shows covered pixels dropped. A mask made without pixels must still give the same outlines
 * when traced straight from the label map.
 */
#include "trace/src/layers/layer_mask.h"

#include "trace/src/contour/components.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace trace {
namespace {

// Label maps of long runs, with neighbouring runs of two member labels and
// unlabelled pixels; boxes anywhere, from one pixel to the whole map. The
// runs noted while the mask is written must be the runs found in it.
TEST(LayerMask, RunsNotedWhileWritingAreTheMasksOwn) {
    // A fixed seed gives the same map and box in every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(41);
    for (int round = 0; round < 200; ++round) {
        LayerContext ctx;
        ctx.width = 1 + rng() % 40;
        ctx.height = 1 + rng() % 30;
        const size_t run_length = 1 + rng() % 12;
        uint16_t l = 0;
        for (size_t i = 0; i < ctx.width * ctx.height; ++i) {
            // A new label starts at each run boundary and, about one pixel in nine, mid-run, so
            // member runs sit beside each other, non-members and NO_LABEL.
            if (i % run_length == 0 || rng() % 9 == 0) {
                const uint32_t pick = rng() % 5;
                l = pick == 4 ? NO_LABEL : static_cast<uint16_t>(pick);
            }
            ctx.labels.push_back(l);
        }
        // Sized to NO_LABEL + 1 so every label, NO_LABEL included, can index it; label 1 is always
        // a member, label 2 half the time, 0, 3 and NO_LABEL never.
        std::vector<uint8_t> member(size_t{NO_LABEL} + 1, 0);
        member[1] = 1;
        member[2] = rng() % 2;
        LabelBox box;
        box.x0 = rng() % ctx.width;
        box.y0 = rng() % ctx.height;
        // x1 lies in (x0, width], so the box is at least one pixel wide and stays inside the map;
        // width 40 with x0 39 leaves only x1 40.
        box.x1 = box.x0 + 1 + rng() % (ctx.width - box.x0);
        box.y1 = box.y0 + 1 + rng() % (ctx.height - box.y0);
        const auto bw = static_cast<uint32_t>(box.x1 - box.x0);
        const auto bh = static_cast<uint32_t>(box.y1 - box.y0);

        LayerMask mask = layer_mask(ctx, box, member, {});
        ASSERT_TRUE(mask.runs.has_value());
        std::vector<uint8_t> want(size_t{bw} * bh);
        for (uint32_t y = 0; y < bh; ++y) {
            for (uint32_t x = 0; x < bw; ++x) {
                want[size_t{y} * bw + x] =
                    member[ctx.labels[(box.y0 + y) * ctx.width + box.x0 + x]];
            }
        }
        ASSERT_EQ(mask.pixels, want) << "round " << round;
        const RunComponents found = label_runs(mask.pixels, bw, bh);
        const RunComponents noted = mask_components(mask, bw, bh);
        EXPECT_EQ(noted.row_begin, found.row_begin) << "round " << round;
        EXPECT_EQ(noted.runs, found.runs) << "round " << round;
        EXPECT_EQ(noted.pixel_counts, found.pixel_counts) << "round " << round;

        // Without the pixels only the runs are kept, and the outlines traced
        // from the label map through them are the mask's.
        LayerMask runs_only = layer_mask(ctx, box, member, {}, false);
        EXPECT_TRUE(runs_only.pixels.empty());
        const RunComponents parts = mask_components(runs_only, bw, bh);
        const std::vector<ComponentOutline> want_outlines =
            trace_contours(mask.pixels, bw, bh, found);
        // This overload reads labels in place: the pointer starts at the box corner, ctx.width is
        // the row stride, and member decides which labels count.
        const std::vector<ComponentOutline> got_outlines = trace_contours(
            ctx.labels.data() + box.y0 * ctx.width + box.x0, ctx.width, member, bw, bh, parts);
        ASSERT_EQ(got_outlines.size(), want_outlines.size()) << "round " << round;
        for (size_t k = 0; k < got_outlines.size(); ++k) {
            EXPECT_EQ(got_outlines[k].outer, want_outlines[k].outer) << "round " << round;
            EXPECT_EQ(got_outlines[k].holes, want_outlines[k].holes) << "round " << round;
            EXPECT_EQ(got_outlines[k].pixel_count, want_outlines[k].pixel_count);
        }
    }
}

TEST(LayerMask, CoveredPixelsAreLeftOut) {
    LayerContext ctx;
    ctx.width = 4;
    ctx.height = 2;
    ctx.labels = {1, 1, 1, 0, 1, NO_LABEL, 1, 1};
    std::vector<uint8_t> member(size_t{NO_LABEL} + 1, 0);
    member[1] = 1;
    // Covered pixels 1 and 7 drop a member pixel from each row; with label 0 and NO_LABEL also
    // out, columns 0 and 2 keep two pixels each, giving two components of 2.
    const std::vector<uint8_t> covered = {0, 1, 0, 0, 0, 0, 0, 1};
    LayerMask mask = layer_mask(ctx, LabelBox{0, 0, 4, 2}, member, covered);
    EXPECT_EQ(mask.pixels, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0}));
    const RunComponents parts = mask_components(mask, 4, 2);
    EXPECT_EQ(parts.pixel_counts, (std::vector<uint64_t>{2, 2}));
}

}  // namespace
}  // namespace trace
