#include "trace/src/contour/edge_model.h"
#include "trace/src/contour/contour_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "geom/src/path.h"

namespace trace {
namespace {

// A context whose picture shows each label's palette colour exactly.
std::unique_ptr<LayerContext> context_of(uint32_t w, uint32_t h, std::vector<Rgb> palette,
                                         const std::function<uint16_t(uint32_t, uint32_t)>& at,
                                         uint8_t mode = 2) {
    auto ctx = std::make_unique<LayerContext>();
    ctx->width = w;
    ctx->height = h;
    ctx->palette = std::move(palette);
    ctx->own_image = RgbaImage::filled(w, h, 0, 0, 0, 255);
    ctx->params = *preset_params("6 colors");
    ctx->params.mode = mode;
    ctx->fit = fit_settings(ctx->params);
    ctx->gradients.resize(ctx->palette.size());
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t l = at(x, y);
            ctx->labels.push_back(l);
            if (l < ctx->palette.size()) {
                std::copy(ctx->palette[l].begin(), ctx->palette[l].end(), ctx->own_image.at(x, y));
            }
        }
    }
    return ctx;
}

EdgeQuery query(const LayerContext& ctx, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    return {x, y, dx, dy, ctx.width, ctx.height};
}

TEST(EdgeModel, NoEstimateCases) {
    // Left half label 0, right half label 1; label 2 has label 0's colour.
    auto ctx = context_of(8, 4, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}},
                          [](uint32_t x, uint32_t y) -> uint16_t {
                              if (y == 3)
                                  return x < 4 ? 0 : 2;
                              return x < 4 ? 0 : 1;
                          });
    EXPECT_EQ(edge_offset_between_pixels(*ctx, query(*ctx, 7, 1, 1, 0)), 0.0);  // P1 outside
    EXPECT_EQ(edge_offset_between_pixels(*ctx, query(*ctx, 3, 3, 1, 0)), 0.0);  // same colours
    EXPECT_EQ(edge_offset_between_pixels(*ctx, query(*ctx, 1, 1, 1, 0)), 0.0);  // same label
    // A hard edge exactly on the pixel boundary.
    EXPECT_NEAR(locate_edge(*ctx, query(*ctx, 3, 1, 1, 0)).offset, 0.0, 1e-12);
    EXPECT_EQ(locate_edge(*ctx, query(*ctx, 3, 1, 1, 0)).label, 1);
    EXPECT_EQ(locate_edge(*ctx, query(*ctx, 7, 1, 1, 0)).label, NO_LABEL);
}

TEST(EdgeModel, SoftEdgeMovesTowardsTheLighterSide) {
    // Black | white with one grey column at x = 4 labelled white: 25 % of
    // the way to white means the edge lies 0.75 pixel into that column.
    auto ctx = context_of(10, 3, {{0, 0, 0}, {255, 255, 255}},
                          [](uint32_t x, uint32_t) -> uint16_t { return x < 4 ? 0 : 1; });
    for (uint32_t y = 0; y < 3; ++y) {
        uint8_t* p = ctx->own_image.at(4, y);
        p[0] = p[1] = p[2] = 64;
    }
    const double offset = locate_edge(*ctx, query(*ctx, 3, 1, 1, 0)).offset;
    EXPECT_GT(offset, 0.3);
    EXPECT_LT(offset, 0.9);
}

TEST(EdgeModel, OnePixelLineIsMeasuredAsAStripe) {
    // A grey one-pixel line of label 1 on white label 0: half covered.
    auto ctx = context_of(9, 3, {{255, 255, 255}, {0, 0, 0}},
                          [](uint32_t x, uint32_t) -> uint16_t { return x == 4 ? 1 : 0; });
    for (uint32_t y = 0; y < 3; ++y) {
        uint8_t* p = ctx->own_image.at(4, y);
        p[0] = p[1] = p[2] = 128;
    }
    // From the line outwards: its edge lies about a quarter pixel inside.
    const double o = edge_offset_between_pixels(*ctx, query(*ctx, 4, 1, 1, 0));
    EXPECT_NEAR(o, -0.25, 0.02);
}

TEST(EdgeModel, VertexPositions) {
    // Three regions meet at vertex (4, 2); a straight edge at (4, 1).
    auto ctx = context_of(8, 4, {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}},
                          [](uint32_t x, uint32_t y) -> uint16_t {
                              if (y >= 2)
                                  return 2;
                              return x < 4 ? 0 : 1;
                          });
    EXPECT_FALSE(vertex_position(*ctx, 4, 1).has_value());
    auto junction = vertex_position(*ctx, 4, 2);
    ASSERT_TRUE(junction.has_value());
    EXPECT_NEAR(junction->x, 4.0, 1e-9);  // hard edges: stays on the lattice
    EXPECT_NEAR(junction->y, 2.0, 1e-9);
    EXPECT_FALSE(vertex_position(*ctx, 0, 0).has_value());  // corner of the picture
    ctx->params.photo = true;
    EXPECT_FALSE(vertex_position(*ctx, 4, 2).has_value());
    EXPECT_EQ(locate_edge(*ctx, query(*ctx, 3, 1, 1, 0)).label, 0);
}

TEST(EdgeModel, BlackAndWhiteLocalWhite) {
    // Dark level 200 + 32 is above the light level 210: white is the light level.
    auto ctx = context_of(
        8, 1, {{210, 210, 210}, {200, 200, 200}},
        [](uint32_t x, uint32_t) -> uint16_t { return x < 4 ? 1 : 0; }, 0);
    ctx->light_level = 210;
    ctx->dark_level = 200;
    ctx->params.threshold = 205;
    // k = (210 − 205) / 10 = 0.5: no threshold shift, hard edge.
    EXPECT_NEAR(edge_offset_between_pixels(*ctx, query(*ctx, 3, 0, 1, 0)), 0.0, 1e-9);
    ctx->params.threshold = 208;
    // k = 0.2, c = 0.3 for the dark label's own side.
    EXPECT_NEAR(edge_offset_between_pixels(*ctx, query(*ctx, 3, 0, 1, 0)), 0.3, 1e-9);
    EXPECT_NEAR(edge_offset_between_pixels(*ctx, query(*ctx, 4, 0, -1, 0)), -0.3, 1e-9);
}

TEST(EdgeModel, LocatorAveragesBothOneSidedMeasuresExactly) {
    // Speckled labels (stripes of one to three pixels, long runs, borders)
    // over noisy greys, in black and white and in colour: every pair of
    // neighbours, both ways, gives bit for bit the mean of the two one-sided
    // measures.
    for (const uint8_t mode : {uint8_t{0}, uint8_t{2}}) {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7fffu;
        };
        auto ctx = context_of(
            23, 17, {{240, 240, 240}, {15, 20, 30}, {200, 60, 40}},
            [&](uint32_t x, uint32_t y) -> uint16_t {
                const uint32_t r = next() % 10;
                if (r < 3) {
                    return uint16_t(r);
                }
                return uint16_t((x / 4 + y / 5) % 3);
            },
            mode);
        if (mode == 0) {
            for (uint16_t& l : ctx->labels) {
                l = l == 1 ? 1 : 0;
            }
            ctx->light_level = 235;
            ctx->dark_level = 25;
            ctx->params.threshold = 128;
        }
        for (size_t i = 0; i < ctx->own_image.pixels.size(); i += 4) {
            for (size_t c = 0; c < 3; ++c) {
                ctx->own_image.pixels[i + c] = uint8_t(next() % 256);
            }
        }
        size_t measured = 0;
        for (int32_t y = 0; y < 17; ++y) {
            for (int32_t x = 0; x < 23; ++x) {
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const EdgeQuery q = query(*ctx, x, y, dx, dy);
                    const EdgeQuery back = query(*ctx, x + dx, y + dy, -dx, -dy);
                    const double one = edge_offset_between_pixels(*ctx, q);
                    const double other = edge_offset_between_pixels(*ctx, back);
                    EXPECT_EQ(locate_edge(*ctx, q).offset, (one - other) * 0.5)
                        << int(mode) << " " << x << "," << y << " " << dx << "," << dy;
                    measured += one != 0.0 ? 1 : 0;
                }
            }
        }
        EXPECT_GT(measured, 300u);
    }
}

// A disc of label 1 in a plain field of label 0.
std::unique_ptr<LayerContext> disc(uint32_t size, double cx, double cy, double r) {
    return context_of(size, size, {{250, 250, 250}, {20, 40, 160}},
                      [=](uint32_t x, uint32_t y) -> uint16_t {
                          return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r ? 1 : 0;
                      });
}

std::vector<uint8_t> mask_of(const LayerContext& ctx, uint16_t label) {
    std::vector<uint8_t> m;
    for (uint16_t l : ctx.labels) {
        m.push_back(l == label ? 1 : 0);
    }
    return m;
}

ContourSettings settings_of(const LayerContext& ctx) {
    ContourSettings s;
    s.width = ctx.width;
    s.height = ctx.height;
    s.context = &ctx;
    s.hole_threshold = std::max<uint32_t>(ctx.params.noise, 1);
    return s;
}

TEST(ContourPath, PrimitivesReplaceAFreeDisc) {
    for (bool primitives : {false, true}) {
        auto ctx = disc(40, 20, 20, 9);
        ctx->params.primitives = primitives;
        auto outlines = trace_contours(mask_of(*ctx, 1), 40, 40);
        ASSERT_EQ(outlines.size(), 1u);
        auto shape = trace_contour(settings_of(*ctx), outlines[0]);
        ASSERT_TRUE(shape.has_value());
        ASSERT_EQ(shape->subpaths.size(), 1u);
        if (primitives) {
            EXPECT_EQ(shape->primitive.kind, geom::Primitive::Ellipse);
            EXPECT_EQ(shape->subpaths[0].anchors.size(), 4u);
        } else {
            EXPECT_EQ(shape->primitive.kind, geom::Primitive::None);
        }
    }
    // Touching the border: keeps its fitted outline.
    auto edge = disc(40, 9, 20, 9);
    edge->params.primitives = true;
    auto outlines = trace_contours(mask_of(*edge, 1), 40, 40);
    ASSERT_EQ(outlines.size(), 1u);
    auto shape = trace_contour(settings_of(*edge), outlines[0]);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->primitive.kind, geom::Primitive::None);
}

TEST(ContourPath, SmallHolesAreFilledOver) {
    // A block of label 1 with holes of 24 and 25 pixels (label 0).
    auto ctx = context_of(30, 14, {{250, 250, 250}, {20, 40, 160}},
                          [](uint32_t x, uint32_t y) -> uint16_t {
                              const bool a = x >= 3 && x < 9 && y >= 3 && y < 7;    // 6 × 4
                              const bool b = x >= 14 && x < 19 && y >= 3 && y < 8;  // 5 × 5
                              return (x >= 1 && x < 28 && y >= 1 && y < 12 && !a && !b) ? 1 : 0;
                          });
    struct Case {
        uint32_t noise;
        size_t subpaths;
    };
    for (Case c : {Case{25, 2}, Case{24, 3}, Case{0, 3}, Case{26, 1}}) {
        ctx->params.noise = c.noise;
        auto outlines = trace_contours(mask_of(*ctx, 1), 30, 14);
        ASSERT_EQ(outlines.size(), 1u);
        ASSERT_EQ(outlines[0].holes.size(), 2u);
        auto shape = trace_contour(settings_of(*ctx), outlines[0]);
        ASSERT_TRUE(shape.has_value());
        EXPECT_EQ(shape->subpaths.size(), c.subpaths) << c.noise;
    }
}

TEST(ContourPath, Orientation) {
    geom::Subpath square{{{{0, 0}, {0, 0}, {0, 0}},
                          {{4, 0}, {4, 0}, {4, 0}},
                          {{4, 4}, {4, 4}, {4, 4}},
                          {{0, 4}, {0, 4}, {0, 4}}},
                         true};
    EXPECT_GT(subpath_orientation(square), 0.0);  // clockwise on screen
    geom::reverse_subpath(square);
    EXPECT_LT(subpath_orientation(square), 0.0);
    EXPECT_EQ(subpath_orientation(geom::Subpath{}), 0.0);
}

}  // namespace
}  // namespace trace
