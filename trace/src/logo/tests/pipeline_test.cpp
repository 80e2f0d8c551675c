#include "trace/src/logo/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "geom/src/path.h"
#include "trace/src/logo/tests/logo_test_util.h"
#include "trace/src/params/params.h"

namespace trace {
namespace {

using testing::set_pixel;

constexpr uint64_t BUDGET = 2000000;

TraceResult expect_result(const TraceOutcome& outcome) {
    EXPECT_TRUE(std::holds_alternative<TraceResult>(outcome));
    return std::holds_alternative<TraceResult>(outcome) ? std::get<TraceResult>(outcome)
                                                        : TraceResult{};
}

// Every distinct unexplained value counts once wherever it lies, up to one
// past the limit, on any number of workers.
TEST(UnexplainedValues, CountedUpToOnePastTheLimitOnAnyNumberOfWorkers) {
    CellGrid grid;
    grid.width = 400;
    grid.height = 500;
    const size_t distinct = 1000;
    for (size_t i = 0; i < size_t{grid.width} * grid.height; ++i) {
        // Mostly pure white; the rest 1000 greys spread over the whole grid.
        const float v =
            i % 7 == 0 ? float(0.2 + 0.5 * double((i * 7919) % distinct) / distinct) : 1.0f;
        grid.cells.push_back(Cell{v, v, v, 1.0f});
    }
    const std::vector<Quad> quads = palette_quads({{0, 0, 200}});
    for (size_t limit : {size_t{10}, distinct - 1, distinct, size_t{5000}}) {
        for (size_t threads : {1, 3, 8}) {
            EXPECT_EQ(count_unexplained_values(grid, quads, limit, threads),
                      std::min(distinct, limit + 1))
                << limit << " on " << threads;
        }
    }
}

TEST(FlatLogo, DegenerateImagesGiveTheEmptyResult) {
    geom::RgbaImage wrong = geom::RgbaImage::filled(4, 4, 255, 0, 0, 255);
    wrong.pixels.resize(10);
    for (const geom::RgbaImage& img : {geom::RgbaImage{}, geom::RgbaImage::filled(0, 7), wrong,
                                       geom::RgbaImage::filled(30, 20, 0, 0, 0, 0)}) {
        EXPECT_EQ(expect_result(trace_flat_logo(img, TraceParams{}, BUDGET)), TraceResult{});
    }
}

TEST(FlatLogo, PaletteErrorsAndUnflatPictures) {
    const geom::RgbaImage blue = geom::RgbaImage::filled(40, 30, 0, 0, 255, 255);
    TraceParams params;
    for (int i = 0; i < 10; ++i) {
        params.palette_texts.push_back("#" + std::string(1, char('0' + i)) + "00000");
    }
    params.palette_texts.push_back("rosso");
    const TraceOutcome bad = trace_flat_logo(blue, params, BUDGET);
    ASSERT_TRUE(std::holds_alternative<TraceError>(bad));
    const auto* colour = std::get_if<trace_error::BadColour>(&std::get<TraceError>(bad));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->text, "rosso");

    params.palette_texts = {"#ff0000"};
    const TraceOutcome red = trace_flat_logo(blue, params, BUDGET);
    ASSERT_TRUE(std::holds_alternative<TraceError>(red));
    const auto* flat = std::get_if<trace_error::NotFlatLogo>(&std::get<TraceError>(red));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->share, 0.0);

    // Only near-white texts: no palette, so nothing to trace.
    params.palette_texts = {"#ffffff", "#f5f5f5"};
    EXPECT_EQ(expect_result(trace_flat_logo(blue, params, BUDGET)), TraceResult{});
}

// An anti-aliased picture: `colour_at` gives the colour (or nullopt for
// transparency) at a point; 4 × 4 samples per pixel.
using Painter = std::function<std::optional<Rgb>(double, double)>;
geom::RgbaImage paint(uint32_t w, uint32_t h, const Painter& colour_at) {
    geom::RgbaImage img = geom::RgbaImage::filled(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    if (auto c = colour_at(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) {
                        r += (*c)[0];
                        g += (*c)[1];
                        b += (*c)[2];
                        a += 1;
                    }
                }
            }
            if (a > 0) {
                set_pixel(img, x, y, uint8_t(std::lround(r / a)), uint8_t(std::lround(g / a)),
                          uint8_t(std::lround(b / a)), uint8_t(std::lround(a / 16 * 255)));
            }
        }
    }
    return img;
}

struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};
Box bounds(const Subpath& s) {
    Box b;
    for (const geom::Point& p : geom::sample_subpath(s, 24)) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

void expect_circle(const Subpath& s, double radius, const char* what) {
    const Box b = bounds(s);
    EXPECT_NEAR(b.x0, 100 - radius, 1.0) << what;
    EXPECT_NEAR(b.x1, 100 + radius, 1.0) << what;
    EXPECT_NEAR(b.y0, 100 - radius, 1.0) << what;
    EXPECT_NEAR(b.y1, 100 + radius, 1.0) << what;
    EXPECT_NEAR(std::abs(geom::subpath_signed_area(s)), M_PI * radius * radius,
                0.03 * M_PI * radius * radius)
        << what;
}

TEST(FlatLogo, WhiteRingOnARedDiscInPaintOrder) {
    const Rgb red{220, 30, 30};
    const Rgb white{255, 255, 255};
    const geom::RgbaImage img = paint(200, 200, [&](double x, double y) -> std::optional<Rgb> {
        const double d = std::hypot(x - 100, y - 100);
        if (d > 80) {
            return std::nullopt;
        }
        return d <= 40 && d > 20 ? white : red;
    });
    TraceParams params;
    params.noise = 4;
    const TraceResult plain = expect_result(trace_flat_logo(img, params, BUDGET));
    ASSERT_EQ(plain.shapes.size(), 3u);
    EXPECT_EQ(plain.colors, (std::vector<Rgb>{red, white}));
    EXPECT_EQ(plain.shapes[0].color, red);
    EXPECT_EQ(plain.shapes[1].color, white);
    EXPECT_EQ(plain.shapes[2].color, red);
    for (const TraceShape& s : plain.shapes) {
        EXPECT_EQ(s.subpaths.size(), 1u);  // no holes without skip-colour
        EXPECT_EQ(s.kind, ShapeKind::Fill);
    }
    expect_circle(plain.shapes[0].subpaths[0], 80, "disc");
    expect_circle(plain.shapes[1].subpaths[0], 40, "ring");
    expect_circle(plain.shapes[2].subpaths[0], 20, "centre");
    EXPECT_NEAR(double(plain.shapes[0].pixel_area), M_PI * 80 * 80, 0.03 * M_PI * 80 * 80);
    EXPECT_FALSE(plain.working_size);
    EXPECT_EQ(expect_result(trace_flat_logo(img, params, BUDGET)), plain);  // same bits again

    params.skip_color = true;
    const TraceResult skipped = expect_result(trace_flat_logo(img, params, BUDGET));
    ASSERT_EQ(skipped.shapes.size(), 2u);
    EXPECT_EQ(skipped.colors, (std::vector<Rgb>{red}));
    ASSERT_EQ(skipped.shapes[0].subpaths.size(),
              2u);  // the disc keeps the ring's outer edge as a hole
    expect_circle(skipped.shapes[0].subpaths[0], 80, "disc");
    expect_circle(skipped.shapes[0].subpaths[1], 40, "hole");
    EXPECT_LT(geom::subpath_signed_area(skipped.shapes[0].subpaths[0]) *
                  geom::subpath_signed_area(skipped.shapes[0].subpaths[1]),
              0.0)
        << "a hole runs against its outer outline";
    expect_circle(skipped.shapes[1].subpaths[0], 20, "centre");

    // A tiny anchor budget ends the trace.
    const TraceOutcome over = trace_flat_logo(img, params, 5);
    ASSERT_TRUE(std::holds_alternative<TraceError>(over));
    const auto* anchors = std::get_if<trace_error::TooManyAnchors>(&std::get<TraceError>(over));
    ASSERT_NE(anchors, nullptr);
    EXPECT_EQ(anchors->limit, 5u);
}

TEST(FlatLogo, WideImagesAreTracedOnCoarserCells) {
    // A dark bar on white, 2048 × 512: factor 2, 1024 × 256 cells.
    const geom::RgbaImage img = paint(2048, 512, [](double x, double y) -> std::optional<Rgb> {
        if (x > 300 && x < 1700 && y > 100.5 && y < 400) {
            return Rgb{20, 40, 160};
        }
        return Rgb{255, 255, 255};
    });
    const TraceResult r = expect_result(trace_flat_logo(img, TraceParams{}, BUDGET));
    ASSERT_TRUE(r.working_size);
    EXPECT_EQ(*r.working_size, (std::pair<uint32_t, uint32_t>{1024, 256}));
    ASSERT_FALSE(r.shapes.empty());
    // White paper first (it reaches the edges), then the bar in pixel coordinates.
    EXPECT_EQ(r.shapes[0].color, (Rgb{255, 255, 255}));
    const auto bar = std::find_if(r.shapes.begin(), r.shapes.end(), [](const TraceShape& s) {
        return s.color == Rgb{20, 40, 160};
    });
    ASSERT_NE(bar, r.shapes.end());
    const Box b = bounds(bar->subpaths[0]);
    EXPECT_NEAR(b.x0, 300, 2);
    EXPECT_NEAR(b.x1, 1700, 2);
    EXPECT_NEAR(b.y0, 100.5, 2);
    EXPECT_NEAR(b.y1, 400, 2);
    const Box paper = bounds(r.shapes[0].subpaths[0]);
    EXPECT_NEAR(paper.x1, 2048, 2);
    EXPECT_NEAR(paper.y1, 512, 2);
}

TEST(FlatLogo, FieldFactorFollowsThePaddedGrid) {
    EXPECT_EQ(field_factor(106, 106), 8u);
    EXPECT_EQ(field_factor(1006, 673), 2u);
    EXPECT_EQ(field_factor(600, 600), 4u);
    EXPECT_EQ(field_factor(3000, 3000), 2u);
    EXPECT_EQ(field_factor(7, 7), 8u);
}

// Red against blue anti-aliases through purple, and purple is a region of
// its own: the edge pixels stay red and blue instead of becoming purple
// specks of their own, smaller than a pixel.
TEST(FlatLogo, EdgeBlendNearAThirdColourLeavesNoSpecks) {
    const Rgb red{200, 20, 30}, blue{20, 30, 190}, purple{110, 25, 110};
    geom::RgbaImage img = paint(120, 90, [&](double x, double y) -> std::optional<Rgb> {
        return x > 40 && x < 80 && y > 66 && y < 84 ? purple : Rgb{255, 255, 255};
    });
    // Above, a red disc on blue, each edge pixel blended by its share outside
    // the disc: around the disc many are half and half.
    for (uint32_t y = 0; y < 60; ++y) {
        for (uint32_t x = 0; x < 120; ++x) {
            const double d = std::hypot(x + 0.5 - 60.0, y + 0.5 - 30.0);
            const double t = std::clamp(d - 25.0 + 0.5, 0.0, 1.0);
            auto mix = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + t * (b - a))); };
            set_pixel(img, x, y, mix(red[0], blue[0]), mix(red[1], blue[1]), mix(red[2], blue[2]));
        }
    }
    const TraceParams params = *preset_params("flat logo");
    const TraceResult result = expect_result(trace_flat_logo(img, params, BUDGET));
    size_t purples = 0, under_a_pixel = 0;
    for (const TraceShape& s : result.shapes) {
        double area = 0.0;
        for (const Subpath& sub : s.subpaths) {
            area += geom::subpath_signed_area(sub);
        }
        under_a_pixel += std::abs(area) < 1.0 ? 1 : 0;
        const int dr = s.color[0] - purple[0], dg = s.color[1] - purple[1],
                  db = s.color[2] - purple[2];
        purples += dr * dr + dg * dg + db * db < 144 ? 1 : 0;
    }
    EXPECT_EQ(under_a_pixel, 0u);
    EXPECT_EQ(purples, 1u);
}

// The planes are traced on several workers: any count gives the same shapes,
// and the same failure when the anchor budget runs out.
TEST(FlatLogo, SameResultOnAnyNumberOfWorkers) {
    // Large enough for the grid, the palette samples and the unmixing to be
    // cut into several ranges of cells.
    const geom::RgbaImage img = paint(420, 315, [](double px, double py) -> std::optional<Rgb> {
        const double x = px / 3.5, y = py / 3.5;
        const double d = std::hypot(x - 50, y - 45);
        if (d < 15) {
            return Rgb{250, 200, 0};
        }
        if (d < 35 && d > 25) {
            return Rgb{20, 40, 120};
        }
        if (x > 75 && x < 115 && y > 10 && y < 80 && int(y) % 20 < 12) {
            return Rgb{220, 30, 40};
        }
        return x < 6 ? std::nullopt : std::optional<Rgb>(Rgb{255, 255, 255});
    });
    for (bool skip : {false, true}) {
        TraceParams params;
        params.skip_color = skip;
        const TraceResult one = expect_result(trace_flat_logo(img, params, BUDGET, 1));
        EXPECT_GE(one.shapes.size(), 6u);
        EXPECT_EQ(expect_result(trace_flat_logo(img, params, BUDGET, 8)), one) << skip;
        if (skip) {
            continue;
        }
        uint64_t total = 0;
        for (const TraceShape& s : one.shapes) {
            for (const Subpath& sub : s.subpaths) {
                total += sub.anchors.size();
            }
        }
        EXPECT_EQ(expect_result(trace_flat_logo(img, params, total, 8)), one);
        EXPECT_TRUE(std::holds_alternative<TraceError>(trace_flat_logo(img, params, total - 1, 8)));
    }
}

// More flat colours than a logo may have: the drawing gets exactly ten,
// whether the clustering or the extra colours found afterwards offer more.
TEST(FlatLogo, StopsAtTenColours) {
    const std::vector<Rgb> colours = {
        {200, 20, 30}, {20, 30, 190},  {20, 160, 40}, {240, 200, 0},  {0, 0, 0},
        {120, 0, 160}, {0, 170, 190},  {240, 120, 0}, {120, 70, 20},  {250, 120, 200},
        {0, 80, 60},   {150, 210, 90}, {60, 60, 120}, {170, 40, 100},
    };
    // Ten blocks, five by two, the middle of four of them in the other
    // colours: ten colours clustered, four more left over.
    const geom::RgbaImage blocks = paint(200, 80, [&](double x, double y) {
        const size_t block = size_t(y / 40) * 5 + size_t(x / 40);
        const double px = x - 40.0 * size_t(x / 40), py = y - 40.0 * size_t(y / 40);
        if (block < 4 && px >= 15 && px < 25 && py >= 15 && py < 25) {
            return std::optional<Rgb>(colours[10 + block]);
        }
        return std::optional<Rgb>(colours[block]);
    });
    // Red and blue halves with twelve small patches of the other colours:
    // two colours clustered, the rest found as extra colours.
    const geom::RgbaImage patches = paint(300, 150, [&](double x, double y) {
        const size_t col = size_t(x / 50), row = size_t(y / 50);
        const double px = x - col * 50.0, py = y - row * 50.0;
        if (px >= 20 && px < 28 && py >= 20 && py < 28 && row < 2) {
            return std::optional<Rgb>(colours[2 + row * 6 + col]);
        }
        return std::optional<Rgb>(x < 150 ? colours[0] : colours[1]);
    });
    struct Case {
        const char* name;
        const geom::RgbaImage* image;
        uint32_t colors;  // the clustering's k is this held to 2..10
    } cases[] = {
        {"ten blocks and four patches", &blocks, 64},
        {"twelve extra colours", &patches, 2},
    };
    for (const Case& c : cases) {
        TraceParams params = *preset_params("flat logo");
        params.colors = c.colors;
        const TraceResult result = expect_result(trace_flat_logo(*c.image, params, BUDGET));
        EXPECT_EQ(result.colors.size(), 10u) << c.name;
    }
}

}  // namespace
}  // namespace trace
