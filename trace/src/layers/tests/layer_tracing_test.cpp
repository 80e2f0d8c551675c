#include "trace/src/layers/layer_tracing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace trace {
namespace {

// Three horizontal bands: label 0 (top), 1 (middle), 2 (bottom), each with
// its palette colour in the picture.
std::unique_ptr<LayerContext> bands(bool photo) {
    auto ctx = std::make_unique<LayerContext>();
    const uint32_t w = 24, h = 18;
    ctx->width = w;
    ctx->height = h;
    ctx->palette = {{240, 240, 240}, {120, 60, 30}, {20, 20, 90}};
    ctx->own_image = RgbaImage::filled(w, h, 0, 0, 0, 255);
    ctx->params = *preset_params("6 colors");
    ctx->params.photo = photo;
    ctx->fit = fit_settings(ctx->params);
    ctx->gradients.resize(3);
    ctx->boxes.resize(3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t l = static_cast<uint16_t>(y / 6);
            ctx->labels.push_back(l);
            std::copy(ctx->palette[l].begin(), ctx->palette[l].end(), ctx->own_image.at(x, y));
        }
    }
    for (uint16_t l = 0; l < 3; ++l) {
        ctx->boxes[l] = LabelBox{0, uint64_t{l} * 6, w, uint64_t{l} * 6 + 6};
    }
    ctx->ranks = {0, 1, 2};
    ctx->max_anchors = 1'000'000;
    return ctx;
}

TEST(LayerTracing, PhotoLayersCoverTheLayersAbove) {
    for (bool photo : {false, true}) {
        auto ctx = bands(photo);
        LayerJobContext job;
        job.context = ctx.get();
        job.total = 3;
        auto results = trace_layers(3, {{0, 0}, {1, 1}, {2, 2}}, job);
        ASSERT_EQ(results.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(results[i].has_value());
            ASSERT_EQ(results[i]->size(), 1u);
            const TraceShape& s = results[i]->front();
            EXPECT_EQ(s.color, ctx->palette[i]);
            // Without photo each band is its own; with photo the lowest layer
            // reaches down over every band above it.
            const uint64_t want = photo ? 24u * 6 * (3 - i) : 24u * 6;
            EXPECT_EQ(s.pixel_area, want) << photo << " " << i;
        }
        EXPECT_EQ(job.done.load(), 3u);
    }
}

// A photo layer takes the upper layers' regions that touch its own and
// leaves out those that do not: on a background of label 0, a block of label
// 1 with a block of label 2 beside it, an island of label 2 alone, and a
// second block of label 1 to the right of the island.
TEST(LayerTracing, PhotoLayersLeaveOutUpperRegionsTheyDoNotTouch) {
    auto ctx = bands(true);
    struct Block {
        uint32_t x0, y0, x1, y1;
        uint16_t label;
    };
    const Block blocks[] = {
        {2, 2, 8, 8, 1}, {8, 2, 12, 8, 2}, {14, 10, 18, 14, 2}, {20, 9, 23, 14, 1}};
    std::fill(ctx->labels.begin(), ctx->labels.end(), uint16_t{0});
    for (const Block& b : blocks) {
        for (uint32_t y = b.y0; y < b.y1; ++y) {
            std::fill_n(ctx->labels.begin() + y * ctx->width + b.x0, b.x1 - b.x0, b.label);
        }
    }
    ctx->boxes[0] = LabelBox{0, 0, ctx->width, ctx->height};
    ctx->boxes[1] = LabelBox{2, 2, 23, 14};
    ctx->boxes[2] = LabelBox{8, 2, 18, 14};
    const std::vector<uint64_t> want[] = {{24u * 18}, {60, 15}, {24, 16}};
    for (uint16_t l = 0; l < 3; ++l) {
        LayerJobContext job;
        job.context = ctx.get();
        job.total = 1;
        LayerResult r = trace_layer(job, {l, l});
        ASSERT_TRUE(r.has_value());
        std::vector<uint64_t> areas;
        for (const TraceShape& s : *r) {
            areas.push_back(s.pixel_area);
        }
        EXPECT_EQ(areas, want[l]) << "layer " << l;
    }
}

TEST(LayerTracing, OutlinesOnlyGiveStrokes) {
    auto ctx = bands(false);
    ctx->params.fills = false;
    ctx->params.strokes = true;
    ctx->params.stroke_limit = 1.0;  // the 6-pixel band is too wide for a centre-line
    LayerJobContext job;
    job.context = ctx.get();
    job.total = 1;
    LayerResult r = trace_layer(job, {1, 1});
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->empty());
    const TraceShape& s = r->front();
    EXPECT_EQ(s.kind, ShapeKind::Stroke);
    EXPECT_EQ(s.stroke_width, 1.0);
    EXPECT_EQ(s.line_cap, LineCap::Round);
}

TEST(LayerTracing, BudgetAndCancel) {
    auto ctx = bands(false);
    ctx->max_anchors = 0;
    LayerJobContext job;
    job.context = ctx.get();
    job.total = 3;
    auto results = trace_layers(3, {{0, 0}, {1, 1}, {2, 2}}, job);
    for (const LayerResult& r : results) {
        EXPECT_FALSE(r.has_value());  // once exceeded, every push fails
    }
    EXPECT_FALSE(job.cancel.load());
    EXPECT_EQ(job.done.load(), 3u);

    auto fresh = bands(false);
    LayerJobContext cancelled;
    cancelled.context = fresh.get();
    cancelled.total = 3;
    cancelled.progress = [](size_t done, size_t) { return done < 1; };
    // One worker: the first layer finishes, the refusal stops the rest.
    auto later = trace_layers(1, {{0, 0}, {1, 1}, {2, 2}}, cancelled);
    EXPECT_TRUE(later[0].has_value());
    EXPECT_FALSE(later[1].has_value());
    EXPECT_FALSE(later[2].has_value());
    EXPECT_TRUE(cancelled.cancel.load());
}

TEST(LayerTracing, BudgetFailureSkipsTheLayersLeft) {
    // What the first band alone adds to the total.
    auto probe = bands(false);
    LayerJobContext probe_job;
    probe_job.context = probe.get();
    probe_job.total = 1;
    ASSERT_TRUE(trace_layer(probe_job, {0, 0}).has_value());
    const uint64_t first = probe->anchor_total.load();
    ASSERT_GT(first, 0u);

    // One worker, a budget the first band already breaks: the bands after it
    // are not traced (they would add to the total), yet report progress.
    auto ctx = bands(false);
    ctx->max_anchors = first - 1;
    LayerJobContext job;
    job.context = ctx.get();
    job.total = 3;
    std::vector<uint64_t> totals;
    job.progress = [&](size_t, size_t) {
        totals.push_back(ctx->anchor_total.load());
        return true;
    };
    auto results = trace_layers(1, {{0, 0}, {1, 1}, {2, 2}}, job);
    for (const LayerResult& r : results) {
        EXPECT_FALSE(r.has_value());
    }
    EXPECT_FALSE(job.cancel.load());
    EXPECT_EQ(totals, (std::vector<uint64_t>{first, first, first}));
}

TEST(LayerTracing, EmptyLayerStillReportsProgress) {
    auto ctx = bands(false);
    ctx->boxes[2].reset();
    LayerJobContext job;
    job.context = ctx.get();
    job.total = 1;
    size_t calls = 0;
    job.progress = [&](size_t done, size_t total) {
        ++calls;
        EXPECT_EQ(done, 1u);
        EXPECT_EQ(total, 1u);
        return true;
    };
    LayerResult r = trace_layer(job, {2, 2});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(calls, 1u);
}

// A 10 × 6 block of label 1 at (5, 4) on a background of label 0: its
// outline must lie where the block is, not merely have its area.
TEST(LayerTracing, OutlineSitsWhereTheBlockIs) {
    auto ctx = bands(false);
    const uint32_t x0 = 5, y0 = 4, x1 = 15, y1 = 10;
    for (uint32_t y = 0; y < ctx->height; ++y) {
        for (uint32_t x = 0; x < ctx->width; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            const uint16_t l = inside ? 1 : 0;
            ctx->labels[size_t{y} * ctx->width + x] = l;
            std::copy(ctx->palette[l].begin(), ctx->palette[l].end(), ctx->own_image.at(x, y));
        }
    }
    ctx->boxes[0] = LabelBox{0, 0, ctx->width, ctx->height};
    ctx->boxes[1] = LabelBox{x0, y0, x1, y1};
    ctx->boxes[2].reset();
    LayerJobContext job;
    job.context = ctx.get();
    job.total = 1;
    LayerResult r = trace_layer(job, {1, 1});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    const TraceShape& s = r->front();
    EXPECT_EQ(s.pixel_area, 60u);
    ASSERT_FALSE(s.subpaths.empty());
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (const geom::Anchor& a : s.subpaths.front().anchors) {
        min_x = std::min(min_x, a.point.x);
        max_x = std::max(max_x, a.point.x);
        min_y = std::min(min_y, a.point.y);
        max_y = std::max(max_y, a.point.y);
    }
    EXPECT_NEAR(min_x, x0, 0.5);
    EXPECT_NEAR(max_x, x1, 0.5);
    EXPECT_NEAR(min_y, y0, 0.5);
    EXPECT_NEAR(max_y, y1, 0.5);
}

TEST(LayerContextRule, SkipRule) {
    struct Case {
        std::optional<Rgb> skip;
        Rgb colour;
        bool skipped;
    };
    const Case cases[] = {
        {std::nullopt, {245, 245, 245}, true},       {std::nullopt, {244, 255, 255}, false},
        {Rgb{200, 0, 0}, {220, 10, 10}, true},       {Rgb{200, 0, 0}, {230, 10, 10}, false},
        {Rgb{200, 0, 0}, {255, 255, 255}, false},    {Rgb{250, 250, 250}, {255, 255, 255}, true},
        {Rgb{250, 250, 250}, {245, 246, 247}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_rule_skips(c.skip, c.colour), c.skipped)
            << int(c.colour[0]) << "," << int(c.colour[1]) << "," << int(c.colour[2]);
    }
}

}  // namespace
}  // namespace trace
