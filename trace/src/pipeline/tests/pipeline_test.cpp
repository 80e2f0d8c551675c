/*
 * Runs trace_image end to end on small drawn pictures and checks its outward contract: the order
 * and totals of progress calls, cancellation at each call, the errors for a zero anchor budget and
 * a bad skip colour, the empty result for unusable input, and identical results at any thread
 * count. Other tests check what options change in the shapes: the skip colour, the post pass's
 * parent indices, gradient fills and the paint order of photo layers. Recorder's callback logs
 * every call under a lock and can refuse one chosen call, which trace_image must answer with a
 * Cancelled error.
 */
#include "trace/src/pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "trace/src/pipeline/postpass.h"

namespace trace {
namespace {

// White picture with a black square and a red square, hard edges.
RgbaImage two_squares(uint32_t w = 40, uint32_t h = 30) {
    // The squares share rows 5 to 19; the black one covers columns 4 to 15 and the red one 22 to
    // 33, with white background between and around them, so three colours are traced.
    RgbaImage img = RgbaImage::filled(w, h, 255, 255, 255, 255);
    for (uint32_t y = 5; y < 20; ++y) {
        for (uint32_t x = 4; x < 16; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = 0;
        }
        for (uint32_t x = 22; x < 34; ++x) {
            uint8_t* p = img.at(x, y);
            p[0] = 220;
            p[1] = 20;
            p[2] = 20;
        }
    }
    return img;
}

TraceParams colour_params() {
    // The preset is dereferenced directly, so every test using this helper relies on the "6
    // colors" preset being found.
    TraceParams p = *preset_params("6 colors");
    return p;
}

// Collects progress calls as (done, total) pairs in arrival order; the mutex lets the callback run
// on several workers at once.
struct Recorder {
    std::mutex lock;
    std::vector<std::pair<size_t, size_t>> calls;
    size_t refuse_at = SIZE_MAX;  // index of the call answered false
    ProgressCallback callback() {
        return [this](size_t done, size_t total) {
            std::lock_guard<std::mutex> g(lock);
            calls.emplace_back(done, total);
            // Answers false only for the call whose index in calls equals refuse_at; with the
            // default SIZE_MAX every call here is answered true.
            return calls.size() - 1 != refuse_at;
        };
    }
};

TEST(TraceImage, ProgressProtocolOnASmallPicture) {
    Recorder rec;
    TraceOutcome out = trace_image(two_squares(), colour_params(), 1'000'000, rec.callback());
    ASSERT_TRUE(std::holds_alternative<TraceResult>(out));
    const TraceResult& r = std::get<TraceResult>(out);
    // White, black and red layers.
    ASSERT_EQ(rec.calls.size(), 4u + 1u + 3u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rec.calls[i], (std::pair<size_t, size_t>{0, 0})) << i;
    }
    EXPECT_EQ(rec.calls[4], (std::pair<size_t, size_t>{0, 3}));
    // Layer calls may arrive in any order, so their done values are sorted before being compared
    // with 1, 2, 3.
    std::vector<size_t> done;
    for (size_t i = 5; i < rec.calls.size(); ++i) {
        EXPECT_EQ(rec.calls[i].second, 3u);
        done.push_back(rec.calls[i].first);
    }
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<size_t>{1, 2, 3}));

    // Largest layer first: the white background, then the two squares.
    ASSERT_EQ(r.shapes.size(), 3u);
    EXPECT_EQ(r.colors.size(), 3u);
    EXPECT_EQ(r.shapes[0].color, (Rgb{255, 255, 255}));
    EXPECT_EQ(r.shapes[0].subpaths.size(), 3u);  // outline and two holes
    for (const TraceShape& s : r.shapes) {
        EXPECT_EQ(s.kind, ShapeKind::Fill);
        EXPECT_EQ(s.primitive.kind, geom::Primitive::None);
    }
    // Without post_pass no parents are filled in, and working_size stays empty for this picture.
    EXPECT_TRUE(r.parents.empty());
    EXPECT_FALSE(r.working_size.has_value());
}

TEST(TraceImage, CancelAtEveryCall) {
    // refuse covers all eight call indices of this picture, so cancellation is tried at each stage
    // call, at the layer announcement and at each layer's completion.
    for (size_t refuse = 0; refuse < 8; ++refuse) {
        Recorder rec;
        rec.refuse_at = refuse;
        TraceOutcome out = trace_image(two_squares(), colour_params(), 1'000'000, rec.callback());
        ASSERT_TRUE(std::holds_alternative<TraceError>(out)) << refuse;
        EXPECT_TRUE(std::holds_alternative<trace_error::Cancelled>(std::get<TraceError>(out)));
        // Once the layer calls start, other layers may still report after the refusal, so the call
        // count is checked only for the first five indices.
        if (refuse < 5) {
            // Before the layers, nothing is asked after the refusal.
            EXPECT_EQ(rec.calls.size(), refuse + 1);
        }
    }
}

TEST(TraceImage, AnchorBudgetOfZeroFails) {
    // With a budget of zero the traced anchors exceed it, and the error carries the limit exactly
    // as passed.
    TraceOutcome out = trace_image(two_squares(), colour_params(), 0, never_cancel);
    ASSERT_TRUE(std::holds_alternative<TraceError>(out));
    const auto* e = std::get_if<trace_error::TooManyAnchors>(&std::get<TraceError>(out));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->limit, 0u);
}

TEST(TraceImage, UnusableInputGivesEmptyResultWithoutCalls) {
    // A zero width, and a buffer one byte shorter than width times height times four, must both
    // give the default TraceResult before any progress call.
    RgbaImage zero_side = RgbaImage::filled(0, 5);
    RgbaImage short_buffer = two_squares();
    short_buffer.pixels.pop_back();
    for (const RgbaImage* img : {&zero_side, &short_buffer}) {
        Recorder rec;
        TraceOutcome out = trace_image(*img, colour_params(), 100, rec.callback());
        ASSERT_TRUE(std::holds_alternative<TraceResult>(out));
        EXPECT_EQ(std::get<TraceResult>(out), TraceResult{});
        EXPECT_TRUE(rec.calls.empty());
    }
}

TEST(TraceImage, FlatLogoAsksOnceAndCancels) {
    // The flat logo preset makes a single (0, 0) progress call, so refusing call 0 cancels, and a
    // run that refuses nothing records only that one call.
    TraceParams p = *preset_params("flat logo");
    Recorder rec;
    rec.refuse_at = 0;
    TraceOutcome out = trace_image(two_squares(), p, 1'000'000, rec.callback());
    ASSERT_TRUE(std::holds_alternative<TraceError>(out));
    EXPECT_TRUE(std::holds_alternative<trace_error::Cancelled>(std::get<TraceError>(out)));
    Recorder go;
    trace_image(two_squares(), p, 1'000'000, go.callback());
    EXPECT_EQ(go.calls, (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
}

TEST(TraceImage, SkipColourDropsNearWhiteLayersOnly) {
    struct Case {
        std::optional<std::string> text;
        Rgb background;
        bool background_traced;
    };
    // Without skip text, a 245 grey background counts as near white and is dropped while
    // 244,255,255 is traced; a near-white skip text keeps that test, while "#000000" replaces it,
    // so white stays and the black square goes.
    const Case cases[] = {
        {std::nullopt, {245, 245, 245}, false},
        {std::nullopt, {244, 255, 255}, true},
        {"#f0f0f0", {245, 245, 245}, false},  // near-white skip colour keeps the white test
        {"#000000", {255, 255, 255}, true},   // a dark skip colour switches it off
    };
    for (const Case& c : cases) {
        RgbaImage img = two_squares();
        // Only background pixels have red 255 (the black square has 0, the red one 220), so this
        // recolours just the background.
        for (size_t i = 0; i < img.pixels.size(); i += 4) {
            if (img.pixels[i] == 255) {
                std::copy(c.background.begin(), c.background.end(), img.pixels.begin() + i);
            }
        }
        TraceParams p = colour_params();
        p.skip_color = true;
        p.skip_color_text = c.text;
        TraceOutcome out = trace_image(img, p, 1'000'000, never_cancel);
        ASSERT_TRUE(std::holds_alternative<TraceResult>(out));
        const auto& shapes = std::get<TraceResult>(out).shapes;
        const bool traced = std::any_of(shapes.begin(), shapes.end(), [&](const TraceShape& s) {
            return s.color == c.background;
        });
        EXPECT_EQ(traced, c.background_traced) << c.text.value_or("none");
        // The black square is dropped only by the black skip colour.
        const bool black = std::any_of(shapes.begin(), shapes.end(), [](const TraceShape& s) {
            return s.color == Rgb{0, 0, 0};
        });
        EXPECT_EQ(black, c.text != std::optional<std::string>("#000000"));
    }
}

TEST(TraceImage, BadSkipColourIsReportedAsGiven) {
    TraceParams p = colour_params();
    p.skip_color = true;
    // The error's text must equal the input including its spaces, so the parser reports what was
    // given rather than a trimmed form.
    p.skip_color_text = " #12345 ";
    TraceOutcome out = trace_image(two_squares(), p, 100, never_cancel);
    ASSERT_TRUE(std::holds_alternative<TraceError>(out));
    const auto* e = std::get_if<trace_error::BadColour>(&std::get<TraceError>(out));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, " #12345 ");
}

TEST(TraceImage, SameResultWithAnyThreadCount) {
    // Enough separate components for the contour map to fan out.
    RgbaImage img = RgbaImage::filled(96, 64, 250, 250, 250, 255);
    // A 12 by 8 grid of blocks 4 pixels tall and 4 wide, or 5 for odd bx, with red 200 or 20
    // chosen by (bx*37 + by*11) % 3; for bx 0, by 0 the sum is 0, so red is 200.
    for (uint32_t by = 0; by < 8; ++by) {
        for (uint32_t bx = 0; bx < 12; ++bx) {
            const uint8_t r = static_cast<uint8_t>((bx * 37 + by * 11) % 3 == 0 ? 200 : 20);
            for (uint32_t y = by * 8 + 2; y < by * 8 + 6; ++y) {
                for (uint32_t x = bx * 8 + 2; x < bx * 8 + 6 + (bx % 2); ++x) {
                    uint8_t* p = img.at(x, y);
                    p[0] = r;
                    p[1] = 30;
                    p[2] = static_cast<uint8_t>(200 - r);
                }
            }
        }
    }
    // A noisy photo-like picture too: pre-filter rows and photo stacking.
    RgbaImage photo = RgbaImage::filled(80, 60, 0, 0, 0, 255);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < 60; ++y) {
        for (uint32_t x = 0; x < 80; ++x) {
            // Linear congruential step; (seed >> 16) % 41 lies in 0..40, so noise runs from -20 to
            // 20 before each channel is clamped to 0..255.
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 41) - 20;
            uint8_t* q = photo.at(x, y);
            q[0] = static_cast<uint8_t>(std::clamp(int(x) * 3 + noise, 0, 255));
            q[1] = static_cast<uint8_t>(std::clamp(int(y) * 4 + noise, 0, 255));
            q[2] =
                static_cast<uint8_t>(std::clamp(int((x / 10 + y / 10) % 2) * 200 + noise, 0, 255));
        }
    }
    TraceParams blocks = colour_params();
    blocks.noise = 4;
    const std::pair<const RgbaImage*, TraceParams> runs[] = {
        {&img, blocks}, {&photo, *preset_params("low fidelity photo")}};
    for (const auto& [picture, params] : runs) {
        // The single-thread result is the reference; more than eight shapes shows the picture is
        // not trivial, and the results with 2 and 8 threads must equal it exactly.
        TraceOutcome one = trace_image_with_threads(*picture, params, 1'000'000, never_cancel, 1);
        ASSERT_TRUE(std::holds_alternative<TraceResult>(one));
        EXPECT_GT(std::get<TraceResult>(one).shapes.size(), 8u);
        for (size_t threads : {2u, 8u}) {
            TraceOutcome other =
                trace_image_with_threads(*picture, params, 1'000'000, never_cancel, threads);
            ASSERT_TRUE(std::holds_alternative<TraceResult>(other));
            EXPECT_EQ(std::get<TraceResult>(other), std::get<TraceResult>(one)) << threads;
        }
    }
}

TEST(TraceImage, PostPassFindsEnclosingFill) {
    // A black ring on white with a red dot inside its hole.
    RgbaImage img = RgbaImage::filled(40, 40, 255, 255, 255, 255);
    // The ring spans 6..33 with a hole at 12..27 and a red dot at 17..22, so the white square in
    // the hole has 16*16 minus 6*6, that is 220, in pixel_area, which tells it apart from the
    // background.
    for (uint32_t y = 6; y < 34; ++y) {
        for (uint32_t x = 6; x < 34; ++x) {
            uint8_t* p = img.at(x, y);
            const bool hole = x >= 12 && x < 28 && y >= 12 && y < 28;
            const bool dot = x >= 17 && x < 23 && y >= 17 && y < 23;
            if (dot) {
                p[0] = 220, p[1] = 20, p[2] = 20;
            } else if (!hole) {
                p[0] = p[1] = p[2] = 0;
            }
        }
    }
    TraceParams p = colour_params();
    p.noise = 4;
    p.post_pass = true;
    TraceOutcome out = trace_image(img, p, 1'000'000, never_cancel);
    ASSERT_TRUE(std::holds_alternative<TraceResult>(out));
    const TraceResult& r = std::get<TraceResult>(out);
    // With post_pass on, every shape gets one entry in parents.
    ASSERT_EQ(r.parents.size(), r.shapes.size());
    size_t ring = SIZE_MAX, dot = SIZE_MAX, inner = SIZE_MAX;
    for (size_t i = 0; i < r.shapes.size(); ++i) {
        const TraceShape& s = r.shapes[i];
        if (s.color == Rgb{0, 0, 0})
            ring = i;
        if (s.color[0] > 150 && s.color[1] < 100)
            dot = i;
        if (s.color == Rgb{255, 255, 255} && s.pixel_area == 16 * 16 - 6 * 6)
            inner = i;
    }
    ASSERT_NE(ring, SIZE_MAX);
    ASSERT_NE(dot, SIZE_MAX);
    ASSERT_NE(inner, SIZE_MAX);
    // Only outer outlines count: the white square in the ring's hole holds the
    // dot (in its own hole) and lies in the ring; the background covering
    // the picture is nobody's parent.
    EXPECT_EQ(r.parents[dot], inner);
    EXPECT_EQ(r.parents[inner], ring);
    EXPECT_EQ(r.parents[ring], std::nullopt);
}

TEST(TraceImage, GradientAreasBecomeGradientShapes) {
    // A horizontal grey ramp on the left, a flat blue block on the right.
    RgbaImage img = RgbaImage::filled(240, 120, 30, 60, 200, 255);
    for (uint32_t y = 0; y < 120; ++y) {
        for (uint32_t x = 0; x < 160; ++x) {
            uint8_t* p = img.at(x, y);
            // x * 255 / 159 maps column 0 to 0 and column 159 to 255, so the ramp takes 160 of the
            // 240 columns and the rest keeps the blue fill.
            p[0] = p[1] = p[2] = static_cast<uint8_t>(x * 255 / 159);
        }
    }
    TraceParams p = colour_params();
    for (bool gradients : {false, true}) {
        p.gradients = gradients;
        TraceOutcome out = trace_image(img, p, 1'000'000, never_cancel);
        ASSERT_TRUE(std::holds_alternative<TraceResult>(out));
        const TraceResult& r = std::get<TraceResult>(out);
        const auto with_gradient = std::count_if(r.shapes.begin(), r.shapes.end(),
                                                 [](const TraceShape& s) { return s.gradient; });
        if (!gradients) {
            EXPECT_EQ(with_gradient, 0);
            continue;
        }
        // Exactly one shape carries a gradient, and it must cover more than 150 by 110 of the
        // ramp's 160 by 120 pixels.
        ASSERT_EQ(with_gradient, 1);
        const TraceShape& g = *std::find_if(r.shapes.begin(), r.shapes.end(),
                                            [](const TraceShape& s) { return s.gradient; });
        EXPECT_EQ(g.kind, ShapeKind::Fill);
        EXPECT_GE(g.gradient->stops.size(), 2u);
        EXPECT_LT(g.gradient->start.x, g.gradient->end.x);  // dark on the left
        EXPECT_GT(g.pixel_area, 150u * 110u);
        // The blue block is still a flat layer of its own.
        EXPECT_TRUE(std::any_of(r.shapes.begin(), r.shapes.end(), [](const TraceShape& s) {
            return !s.gradient && s.color[2] > 150 && s.color[0] < 80;
        }));
    }
}

TEST(TraceImage, PhotoLayerOrderFollowsLuma) {
    struct Case {
        uint8_t background;
        std::vector<uint8_t> order;  // grey levels of the layers in paint order
    };
    // A dark largest layer keeps the ascending order; a light one reverses
    // it so the brightest layer is painted first.
    const Case cases[] = {{20, {20, 120, 230}}, {230, {230, 120, 20}}};
    for (const Case& c : cases) {
        // The squares take grey 120 and whichever of 20 and 230 is not the background, so each
        // picture holds all three levels.
        const uint8_t other = c.background == 20 ? 230 : 20;
        RgbaImage img = RgbaImage::filled(48, 32, c.background, c.background, c.background, 255);
        for (uint32_t y = 6; y < 26; ++y) {
            for (uint32_t x = 4; x < 20; ++x) {
                std::fill_n(img.at(x, y), 3, uint8_t{120});
            }
            for (uint32_t x = 28; x < 44; ++x) {
                std::fill_n(img.at(x, y), 3, other);
            }
        }
        TraceParams p = colour_params();
        p.photo = true;
        TraceOutcome out = trace_image(img, p, 1'000'000, never_cancel);
        ASSERT_TRUE(std::holds_alternative<TraceResult>(out));
        std::vector<uint8_t> order;
        for (const TraceShape& s : std::get<TraceResult>(out).shapes) {
            // Consecutive shapes of one grey collapse into one entry, so order lists each layer's
            // level once, in paint order.
            if (order.empty() || order.back() != s.color[0]) {
                order.push_back(s.color[0]);
            }
        }
        EXPECT_EQ(order, c.order) << int(c.background);
    }
}

TEST(PostPass, TooManyShapesGiveNoParents) {
    // One shape past POSTPASS_SHAPE_LIMIT: the post pass still returns one entry per shape, and
    // every entry is empty.
    std::vector<TraceShape> shapes(POSTPASS_SHAPE_LIMIT + 1);
    auto parents = postprocess_shapes(shapes, 10, 10, false);
    EXPECT_EQ(parents.size(), shapes.size());
    EXPECT_TRUE(std::all_of(parents.begin(), parents.end(), [](auto p) { return !p; }));
}

TEST(TraceImage, LayerThreadRequest) {
    // The table matches 178'956'970 divided by the area, rounded down and never below 1; no area
    // and an area of zero both give the full 178'956'970.
    const std::pair<std::optional<uint64_t>, size_t> cases[] = {
        {std::nullopt, 178'956'970},
        {0, 178'956'970},
        {1000, 178'956},
        {18'000'000, 9},  // an 18 MP photo: a worker for each of 8 processors
        {33'554'432, 5},  // the largest picture the program traces
        {178'956'971, 1},
        {1ull << 40, 1},
    };
    for (const auto& [area, want] : cases) {
        EXPECT_EQ(layer_thread_request(area), want);
    }
}

}  // namespace
}  // namespace trace
