/*
 * Drives the drawing tools through apply_tool_pointer with hand-built ViewPointer events on a
 * Fixture, then checks pixels, state and the description of the last undo step. Other tests call
 * the helpers directly: colour conversion, composite_pixmap, stroke_path, stroke_box, grow_stroke,
 * stroke_preview, settle_selection and the raster functions. reference_stroke redoes a stroke as a
 * single pixmap composited in double precision, and the tiled drawing from draw_stroke_in_tiles
 * must match it byte for byte.
 */
#include "src/disegno/tools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"
#include "src/disegno/raster.h"
#include "src/disegno/text_picture.h"
#include "src/testo/tests/font_builder.h"

namespace pelorin {
namespace {

// Screen points equal image pixels: the image's corner at the origin, zoom 1.
ViewGeometry unit_geometry(uint32_t w, uint32_t h) {
    // With scale 1 and the image at the origin, screen point (5, 10) is image point (5, 10).
    ViewGeometry g;
    g.scale = 1.0f;
    g.image = {{0.0f, 0.0f}, {static_cast<float>(w), static_cast<float>(h)}};
    g.center = g.image.center();
    return g;
}

struct Fixture {
    AppState state;
    ViewGeometry geometry;

    Fixture(RgbaImage image, Tool tool, Page page = Page::Modifica) {
        geometry = unit_geometry(image.width, image.height);
        set_document(state, new_document(std::move(image), std::nullopt));
        state.page = page;
        state.tool = tool;
        // Kept equal to the geometry's scale of 1, as the zoom-2 test below keeps its own pair
        // matched.
        state.zoom = 1.0f;
    }

    const RgbaImage& image() const { return state.document->image; }
    // An empty string when no step was recorded, so tests can expect "" for "nothing to undo".
    std::string last_step() const {
        return state.document->undo.empty() ? "" : state.document->undo.back().description;
    }

    // A press only: the button goes down, with no drag or click yet.
    void press(Vec2 p) {
        ViewPointer ptr;
        ptr.hover = ptr.interaction = p;
        ptr.primary_pressed = ptr.primary_down = true;
        apply_tool_pointer(state, geometry, ptr);
    }
    // `first` sets drag_started, which only the drag's first event carries.
    void drag_to(Vec2 p, bool first = false) {
        ViewPointer ptr;
        ptr.hover = ptr.interaction = p;
        ptr.primary_down = ptr.dragged = true;
        ptr.drag_started = first;
        apply_tool_pointer(state, geometry, ptr);
    }
    void release_drag(Vec2 p) {
        ViewPointer ptr;
        ptr.hover = ptr.interaction = p;
        ptr.drag_stopped = true;
        apply_tool_pointer(state, geometry, ptr);
    }
    // A press event followed by a click event with the button no longer down.
    void click(Vec2 p) {
        press(p);
        ViewPointer ptr;
        ptr.hover = ptr.interaction = p;
        ptr.clicked = true;
        apply_tool_pointer(state, geometry, ptr);
    }
    // Press, a drag start at the same point, 20 even steps and a release. Step i is at from + (to
    // − from)·i/20, so going from x 5 to 30 the first step is at x 6.25.
    void drag(Vec2 from, Vec2 to) {
        press(from);
        drag_to(from, true);
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            float t = static_cast<float>(i) / steps;
            drag_to({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        release_drag(to);
    }
};

// The image's four stored bytes at (x, y); in these tests they hold straight alpha.
Rgba8 px(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

double distance_to_segment(double x, double y, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    // t projects the point onto the segment and is clamped to [0, 1], so points beyond an end
    // measure to that end.
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

TEST(BrushTool, StrokeChangesOnlyPixelsNearItsPath) {
    Fixture f(RgbaImage::filled(40, 20, 255, 255, 255, 255), Tool::Pennello);
    // A width of 4 puts changed pixels within 2 of the segment, which is the bound checked below.
    f.state.brush_size = 4.0f;
    f.state.draw_color = {0, 0, 255, 255};
    const RgbaImage before = f.image();
    f.drag({5.0f, 10.0f}, {30.0f, 10.0f});

    ASSERT_FALSE(f.state.stroke);
    EXPECT_EQ(f.last_step(), "Pennello");
    int changed = 0;
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            if (px(f.image(), x, y) == px(before, x, y)) {
                continue;
            }
            ++changed;
            // Pixel centres within half the width plus the anti-aliased edge.
            EXPECT_LE(distance_to_segment(x + 0.5, y + 0.5, 5, 10, 30, 10), 2.0 + 0.75)
                << x << "," << y;
        }
    }
    // At least a 25-pixel length times the 4-pixel width.
    EXPECT_GT(changed, 25 * 4);
    // On the path the colour is full.
    EXPECT_EQ(px(f.image(), 15, 9), (Rgba8{0, 0, 255, 255}));
    // Rows 9 and 10 both have centres within 0.5 of y = 10, well inside the 2-pixel half width.
    EXPECT_EQ(px(f.image(), 15, 10), (Rgba8{0, 0, 255, 255}));
}

TEST(BrushTool, ClickPaintsRoundDotOfBrushSize) {
    Fixture f(RgbaImage::filled(30, 30, 255, 255, 255, 255), Tool::Pennello);
    f.state.brush_size = 10.0f;
    f.state.draw_color = {200, 30, 30, 255};
    f.click({15.0f, 15.0f});
    EXPECT_EQ(f.last_step(), "Pennello");
    EXPECT_EQ(px(f.image(), 15, 15), (Rgba8{200, 30, 30, 255}));
    // Pixel centre (11.5, 15.5) is 3.5 from the click at 15, inside radius 5; pixel 21's centre is
    // 6.5 away.
    EXPECT_EQ(px(f.image(), 11, 15), (Rgba8{200, 30, 30, 255}));  // inside radius 5
    EXPECT_EQ(px(f.image(), 21, 15), (Rgba8{255, 255, 255, 255}));
    // Round, not square: the box corner stays white.
    EXPECT_EQ(px(f.image(), 10, 10), (Rgba8{255, 255, 255, 255}));
}

TEST(BrushTool, PremultipliedColourIsMadeStraightAtUse) {
    Fixture f(RgbaImage::filled(10, 10, 0, 0, 0, 0), Tool::Pennello);
    // draw_color is premultiplied here; the stroke keeps it straight, so 100·255/128 ≈ 199.2
    // becomes 199.
    f.state.draw_color = {100, 0, 0, 128};
    f.press({5.0f, 5.0f});
    ASSERT_TRUE(f.state.stroke);
    EXPECT_EQ(f.state.stroke->color, (Rgba8{199, 0, 0, 128}));
}

TEST(ColourConversion, UnpremultiplyAndPremultiply) {
    struct Case {
        Rgba8 in, straight;
    };
    // 200·255/100 = 510 is capped at 255, 64·255/100 ≈ 163.2 gives 163, and 1·255/100 = 2.55 gives
    // 3.
    const Case cases[] = {
        {{100, 0, 0, 128}, {199, 0, 0, 128}},
        {{1, 2, 3, 0}, {1, 2, 3, 0}},  // alpha 0 left alone
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{200, 64, 1, 100}, {255, 163, 3, 100}},  // over-bright channel saturates
        {{0, 1, 1, 1}, {0, 255, 255, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpremultiply(c.in), c.straight) << int{c.in[0]} << " a" << int{c.in[3]};
    }
    EXPECT_EQ(premultiply({255, 128, 0, 128}), (Rgba8{128, 64, 0, 128}));
    EXPECT_EQ(premultiply({10, 20, 30, 0}), (Rgba8{0, 0, 0, 0}));
}

TEST(EraserTool, MakesOpaquePixelsTransparentKeepingColour) {
    Fixture f(RgbaImage::filled(20, 20, 10, 200, 30, 255), Tool::Gomma);
    f.state.brush_size = 6.0f;
    f.drag({2.0f, 10.0f}, {18.0f, 10.0f});
    EXPECT_EQ(f.last_step(), "Gomma");
    // The eraser lowers only alpha: the centre of the path loses all of it, and the colour bytes
    // stay.
    EXPECT_EQ(px(f.image(), 10, 10), (Rgba8{10, 200, 30, 0}));
    EXPECT_EQ(px(f.image(), 10, 2), (Rgba8{10, 200, 30, 255}));
}

TEST(Composite, EraserAndSourceOverFollowCoverage) {
    struct Case {
        Rgba8 dst;
        Rgba8 src;  // premultiplied
        bool eraser;
        Rgba8 out;
    };
    // Source-over with straight output. Case 5: m ≈ 0.502 and dst alpha ≈ 0.502 give o ≈ 0.752, so
    // alpha is 192, R = 0.502/0.752·255 ≈ 170 and B = 0.25/0.752·255 ≈ 85.
    const Case cases[] = {
        {{10, 20, 30, 255}, {0, 0, 0, 255}, true, {10, 20, 30, 0}},
        {{10, 20, 30, 255}, {0, 0, 0, 64}, true, {10, 20, 30, 191}},  // round(255·(1 − 64/255))
        {{10, 20, 30, 100}, {0, 0, 0, 128}, true, {10, 20, 30, 50}},  // round(49.8)
        {{10, 20, 30, 255}, {0, 0, 0, 0}, false, {10, 20, 30, 255}},
        {{0, 0, 255, 128}, {128, 0, 0, 128}, false, {170, 0, 85, 192}},
        {{0, 0, 0, 0}, {50, 100, 150, 170}, false, {75, 150, 225, 170}},
    };
    for (const Case& c : cases) {
        // The pixmap is placed at x = 1, so pixel 0 checks that nothing outside it changes.
        RgbaImage image = RgbaImage::filled(2, 1, c.dst[0], c.dst[1], c.dst[2], c.dst[3]);
        PremultipliedPixmap pixmap{1, 1, {c.src[0], c.src[1], c.src[2], c.src[3]}};
        composite_pixmap(image, pixmap, 1, 0, c.eraser);
        EXPECT_EQ(px(image, 1, 0), c.out) << int{c.src[3]} << " eraser " << c.eraser;
        EXPECT_EQ(px(image, 0, 0), c.dst);
    }
}

TEST(ShapeTools, RectangleOutlineAndFilled) {
    for (bool filled : {false, true}) {
        Fixture f(RgbaImage::filled(20, 20, 255, 255, 255, 255), Tool::Rettangolo);
        f.state.brush_size = 1.0f;
        f.state.fill_shapes = filled;
        f.state.draw_color = {0, 0, 0, 255};
        // From the anchor (15, 15) up-left to (5, 5).
        f.drag({15.0f, 15.0f}, {5.0f, 5.0f});
        EXPECT_EQ(f.last_step(), "Rettangolo");
        const Rgba8 inside = px(f.image(), 10, 10);
        EXPECT_EQ(inside, filled ? (Rgba8{0, 0, 0, 255}) : (Rgba8{255, 255, 255, 255})) << filled;
        // A 1-pixel line on x = 5 darkens the pixels either side of it.
        EXPECT_LT(px(f.image(), 5, 10)[0], 200) << filled;
        EXPECT_EQ(px(f.image(), 2, 10), (Rgba8{255, 255, 255, 255})) << filled;
        EXPECT_EQ(px(f.image(), 17, 10), (Rgba8{255, 255, 255, 255})) << filled;
    }
}

TEST(ShapeTools, EllipseIsInscribedInItsBox) {
    Fixture f(RgbaImage::filled(30, 30, 255, 255, 255, 255), Tool::Ellisse);
    f.state.fill_shapes = true;
    f.state.draw_color = {0, 128, 0, 255};
    f.drag({5.0f, 5.0f}, {25.0f, 25.0f});
    EXPECT_EQ(f.last_step(), "Ellisse");
    EXPECT_EQ(px(f.image(), 15, 15), (Rgba8{0, 128, 0, 255}));
    // Centre (6.5, 6.5) is about 12 from (15, 15), outside radius 10; (6.5, 15.5) is about 8.5
    // away, inside.
    EXPECT_EQ(px(f.image(), 6, 6), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(px(f.image(), 6, 15), (Rgba8{0, 128, 0, 255}));
}

TEST(ShapeTools, PathBoundsOfShapes) {
    Stroke s;
    s.shape = StrokeShape::Rectangle;
    s.points = {{10.0f, 10.0f}, {4.0f, 6.0f}};
    StrokePath p = stroke_path(s);
    // Rectangle corners are normalised to left 4, top 6, right 10, bottom 10.
    EXPECT_EQ((std::array{p.left, p.top, p.right, p.bottom}), (std::array{4.0, 6.0, 10.0, 10.0}));
    // A click still gives a box one pixel wide and high.
    s.shape = StrokeShape::Ellipse;
    s.points = {{3.0f, 7.0f}};
    p = stroke_path(s);
    EXPECT_EQ((std::array{p.left, p.top, p.right, p.bottom}), (std::array{3.0, 7.0, 4.0, 8.0}));
    s.shape = StrokeShape::Freehand;
    p = stroke_path(s);
    ASSERT_EQ(p.path.points.size(), 2u);
    // A one-point freehand stroke gains a second point 0.01 to the right.
    EXPECT_NEAR(p.path.points[1].x, 3.01, 1e-6);
}

TEST(ShapeTools, StrokeBoxIsPaddedAndClipped) {
    StrokePath p;
    p.left = 5.2;
    p.top = -10.0;
    p.right = 9.0;
    p.bottom = 50.0;
    // Pad 4: left 5.2 − 4 = 1.2 becomes 1, right 9 + 4 = 13, top −14 is clipped to 0 and bottom 54
    // to the height 20.
    PixelBox b = stroke_box(p, 4.0f, 100, 20);  // pad 4
    EXPECT_EQ((std::array{b.x0, b.y0, b.x1, b.y1}), (std::array<uint32_t, 4>{1, 0, 13, 20}));
    p.left = p.right = 200.0;
    // A box wholly right of the image, or one with NaN bounds, is empty.
    EXPECT_TRUE(stroke_box(p, 4.0f, 100, 20).empty());
    p.left = p.right = std::nan("");
    EXPECT_TRUE(stroke_box(p, 4.0f, 100, 20).empty());
}

TEST(StrokeTools, StrokeOutsideTheImageStillRecordsAStep) {
    Fixture f(RgbaImage::filled(10, 10, 255, 255, 255, 255), Tool::Linea);
    const RgbaImage before = f.image();
    f.drag({30.0f, 30.0f}, {40.0f, 35.0f});
    // A stroke wholly outside the image still records a step, even though no pixel changes.
    EXPECT_EQ(f.last_step(), "Linea");
    EXPECT_EQ(f.image().pixels, before.pixels);
}

TEST(StrokeTools, GrowingKeepsSpacingOrAnchorAndCurrent) {
    Stroke free;
    free.points = {{0.0f, 0.0f}};
    // A freehand point is kept only when it is more than 0.5/zoom from the last one. 0.3 is
    // dropped; 0.6 is 0.6 from the origin and is kept; 0.8 is 0.2 past it, and is kept at zoom 4.
    grow_stroke(free, {0.3f, 0.0f}, 1.0f);  // within 0.5 px at zoom 1
    grow_stroke(free, {0.6f, 0.0f}, 1.0f);
    grow_stroke(free, {0.8f, 0.0f}, 4.0f);  // 0.2 > 0.125 at zoom 4
    ASSERT_EQ(free.points.size(), 3u);
    EXPECT_EQ(free.points[1].first, 0.6f);

    Stroke line;
    line.shape = StrokeShape::Line;
    line.points = {{1.0f, 1.0f}};
    for (float x : {2.0f, 5.0f, 9.0f}) {
        grow_stroke(line, {x, 3.0f}, 1.0f);
    }
    // Line strokes keep the anchor and replace only the second point with the latest position.
    ASSERT_EQ(line.points.size(), 2u);
    EXPECT_EQ(line.points[0], (std::pair{1.0f, 1.0f}));
    EXPECT_EQ(line.points[1], (std::pair{9.0f, 3.0f}));
}

TEST(StrokeTools, PreviewShapes) {
    ViewGeometry g;
    g.scale = 2.0f;
    g.image = {{100.0f, 50.0f}, {140.0f, 90.0f}};
    Stroke s;
    s.width = 3.0f;
    s.color = {1, 2, 3, 255};
    s.points = {{5.0f, 5.0f}};
    StrokePreview p = stroke_preview(s, g);
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].kind, PreviewShape::Kind::Disc);
    // Image point (5, 5) at scale 2 from corner (100, 50) lands on (110, 60); width 3 gives radius
    // 3·2/2.
    EXPECT_EQ(p.shapes[0].points[0], (Vec2{110.0f, 60.0f}));
    EXPECT_EQ(p.shapes[0].radius, 3.0f);

    s.eraser = true;
    s.points.push_back({10.0f, 5.0f});
    p = stroke_preview(s, g);
    EXPECT_EQ(p.color, (Rgba8{255, 255, 255, 200}));
    ASSERT_EQ(p.shapes.size(), 3u);  // the line and a disc at each end
    // The thickness is the width times the scale: 3·2 = 6.
    EXPECT_EQ(p.shapes[0].thickness, 6.0f);

    s.eraser = false;
    s.shape = StrokeShape::Ellipse;
    p = stroke_preview(s, g);
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].kind, PreviewShape::Kind::ClosedPolygon);
    EXPECT_EQ(p.shapes[0].points.size(), 72u);
    // Box (5, 5)–(10, 5) has centre x 7.5 and radius 2.5, so angle 0 is image x 10, which is
    // screen 100 + 20.
    EXPECT_EQ(p.shapes[0].points[0], (Vec2{120.0f, 60.0f}));

    EXPECT_EQ(brush_outline_radius(8.0f, 0.25f), 2.0f);
    EXPECT_EQ(brush_outline_radius(8.0f, 2.0f), 8.0f);
}

TEST(PickerTool, TakesHoverColourAndSwitchesToBrush) {
    struct Case {
        Rgba8 hover;
        Rgba8 draw;
        const char* status;
    };
    const Case cases[] = {
        {{255, 128, 0, 255}, {255, 128, 0, 255}, "Colore preso: #FF8000"},
        // A transparent pixel gives alpha 1, not 0.
        {{10, 20, 255, 0}, {0, 0, 1, 1}, "Colore preso: #0A14FF"},
    };
    for (const Case& c : cases) {
        Fixture f(RgbaImage::filled(4, 4, 0, 0, 0, 255), Tool::Contagocce);
        f.state.hover_valid = true;
        f.state.hover_color = c.hover;
        f.state.text_dirty = false;
        f.click({1.0f, 1.0f});
        EXPECT_EQ(f.state.draw_color, c.draw);
        EXPECT_EQ(f.state.status_text, c.status);
        EXPECT_EQ(f.state.tool, Tool::Pennello);
        EXPECT_TRUE(f.state.text_dirty);
        EXPECT_TRUE(f.state.document->undo.empty());
    }
    // Without a valid hover colour the click changes nothing and the tool stays.
    Fixture off(RgbaImage::filled(4, 4, 0, 0, 0, 255), Tool::Contagocce);
    off.state.hover_valid = false;
    off.click({1.0f, 1.0f});
    EXPECT_EQ(off.state.tool, Tool::Contagocce);
}

// A 9 × 3 white picture split by a black column at x = 4.
RgbaImage two_white_areas() {
    RgbaImage image = RgbaImage::filled(9, 3, 255, 255, 255, 255);
    for (uint32_t y = 0; y < 3; ++y) {
        uint8_t* p = image.at(4, y);
        p[0] = p[1] = p[2] = 0;
    }
    return image;
}

TEST(BucketTool, FillsConnectedAreaWithStraightColour) {
    Fixture f(two_white_areas(), Tool::Secchiello);
    f.state.draw_color = {100, 0, 0, 128};
    f.click({1.5f, 1.5f});
    EXPECT_EQ(f.last_step(), "Riempi");
    // The stored colour is the straight form of the premultiplied draw colour; the black column
    // stops the fill.
    EXPECT_EQ(px(f.image(), 0, 0), (Rgba8{199, 0, 0, 128}));
    EXPECT_EQ(px(f.image(), 8, 2), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(px(f.image(), 4, 1), (Rgba8{0, 0, 0, 255}));

    // Right of the image: recorded, unchanged.
    const RgbaImage before = f.image();
    f.click({20.0f, 1.0f});
    // The click outside the image still adds a second step.
    EXPECT_EQ(f.state.document->undo.size(), 2u);
    EXPECT_EQ(f.image().pixels, before.pixels);
}

TEST(BackgroundPage, ClickRemovesColourInAreaOrEverywhere) {
    for (bool only_area : {true, false}) {
        Fixture f(two_white_areas(), Tool::Pennello, Page::Sfondo);
        f.state.only_clicked_area = only_area;
        f.click({1.0f, 1.0f});
        EXPECT_EQ(f.last_step(), "Togli colore");
        EXPECT_EQ(px(f.image(), 0, 0)[3], 0) << only_area;
        EXPECT_EQ(px(f.image(), 8, 2)[3], only_area ? 255 : 0) << only_area;
        EXPECT_EQ(px(f.image(), 4, 1)[3], 255) << only_area;
    }
    Fixture outside(two_white_areas(), Tool::Pennello, Page::Sfondo);
    // Both clicks are outside the image (x = 9 equals the width), and unlike the bucket they
    // record nothing.
    outside.click({-3.0f, 1.0f});
    outside.click({9.0f, 1.0f});
    EXPECT_TRUE(outside.state.document->undo.empty());
}

TEST(ColorsPage, ClickChoosesUsedColourFromPreview) {
    Fixture f(RgbaImage::filled(8, 4, 9, 9, 9, 255), Tool::Pennello, Page::Colori);
    // A half-size preview whose right half is red.
    RgbaImage preview = RgbaImage::filled(4, 2, 0, 0, 255, 255);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 2; x < 4; ++x) {
            uint8_t* p = preview.at(x, y);
            p[0] = 255;
            p[2] = 0;
        }
    }
    f.state.preview_picture = preview;
    f.state.used_colors = {{0, 0, 255}, {255, 0, 0}};
    // At zoom 1 screen (5, 1) is image pixel (5, 1), which is pixel (2, 0) of the half-size
    // preview, and that is red.
    f.click({5.0f, 1.0f});  // preview pixel (2, 0)
    ASSERT_TRUE(f.state.color_choice);
    EXPECT_EQ(f.state.color_choice->index, 1u);
    EXPECT_EQ(f.state.color_choice->replacement, (Rgba8{255, 0, 0, 255}));

    f.state.color_choice.reset();
    f.state.used_colors = {{0, 255, 0}};
    f.click({5.0f, 1.0f});
    // Once red is not among used_colors, the click chooses nothing.
    EXPECT_FALSE(f.state.color_choice);
    EXPECT_TRUE(f.state.document->undo.empty());
}

TEST(ColorsPage, PaletteKeepsColoursInOrder) {
    // Colours keep their input order; the counts are dropped.
    EXPECT_EQ(collect_palette_colors({{{3, 2, 1}, 5}, {{9, 9, 9}, 70}}),
              (std::vector<Rgb>{{3, 2, 1}, {9, 9, 9}}));
}

TEST(SelectionTool, SettlesToWholePixelsInsideTheImage) {
    struct Case {
        std::array<float, 4> drag;
        std::optional<std::array<float, 4>> settled;
    };
    const Case cases[] = {
        {{-5.0f, 2.5f, 12.2f, 7.9f}, std::array{0.0f, 2.0f, 10.0f, 8.0f}},
        {{9.7f, 9.2f, 1.2f, 0.5f}, std::array{1.0f, 0.0f, 10.0f, 10.0f}},
        {{3.2f, 4.0f, 3.6f, 8.0f}, std::array{3.0f, 4.0f, 4.0f, 8.0f}},
        {{12.0f, 1.0f, 15.0f, 5.0f}, std::nullopt},  // wholly right of the image
        {{2.0f, 4.0f, 6.0f, 4.0f}, std::nullopt},    // no height
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settle_selection(c.drag, 10, 10), c.settled) << c.drag[0];
    }
}

TEST(SelectionTool, DragSetsSelectionAndClickClearsIt) {
    Fixture f(RgbaImage::filled(10, 10, 0, 0, 0, 255), Tool::Selezione);
    f.drag({2.5f, 3.5f}, {14.0f, 6.2f});
    EXPECT_FALSE(f.state.selecting);
    ASSERT_TRUE(f.state.selection_active);
    // 2.5 floors to 2, 3.5 to 3, 14 clips to 10 and 6.2 ceils to 7, so the box is 8 × 4.
    EXPECT_EQ(f.state.selection, (std::array{2.0f, 3.0f, 10.0f, 7.0f}));
    EXPECT_EQ(f.state.status_text,
              "Selezione 8 × 4 px: Copia (Ctrl+C), Taglia (Ctrl+X), Ritaglia, Canc per svuotare");
    EXPECT_TRUE(f.state.document->undo.empty());
    f.click({5.0f, 5.0f});
    EXPECT_FALSE(f.state.selection_active);
}

TEST(SelectionTool, StartsWhereTheButtonWentDownNotWhereTheDragWasSeen) {
    Fixture f(RgbaImage::filled(20, 20, 0, 0, 0, 255), Tool::Selezione);
    f.press({2.5f, 3.5f});
    // The toolkit sees the drag a few points on, with the press still known.
    ViewPointer ptr;
    ptr.hover = ptr.interaction = Vec2{7.5f, 8.5f};
    // The drag start reports the earlier press position, and the selection's corner comes from
    // that, not from hover.
    ptr.press = Vec2{2.5f, 3.5f};
    ptr.primary_down = ptr.dragged = ptr.drag_started = true;
    apply_tool_pointer(f.state, f.geometry, ptr);
    f.drag_to({12.0f, 14.0f});
    f.release_drag({12.0f, 14.0f});
    ASSERT_TRUE(f.state.selection_active);
    EXPECT_EQ(f.state.selection, (std::array{2.0f, 3.0f, 12.0f, 14.0f}));
}

// The toolkit recognises a drag some points past the press: every drawing
// tool still starts its stroke under the press, at any zoom.
TEST(StrokeTools, AStrokeStartsWhereTheButtonWentDown) {
    for (Tool tool : {Tool::Pennello, Tool::Gomma, Tool::Linea, Tool::Rettangolo, Tool::Ellisse}) {
        SCOPED_TRACE(tool_label(tool));
        Fixture f(RgbaImage::filled(60, 40, 255, 255, 255, 255), tool);
        f.geometry.scale = 2.0f;
        // The image corner is at screen (10, 20) at scale 2, so screen (40, 50) is image (15, 15)
        // and the release (100, 80) is image (45, 30).
        f.geometry.image = {{10.0f, 20.0f}, {130.0f, 100.0f}};
        f.state.zoom = 2.0f;
        f.state.brush_size = 3.0f;
        const Vec2 press{40.0f, 50.0f};  // image point (15, 15)
        const Vec2 seen{46.0f, 56.0f};
        const Vec2 release{100.0f, 80.0f};
        const RgbaImage before = f.image();
        f.press(press);
        ViewPointer ptr;
        ptr.press = press;
        ptr.primary_down = ptr.dragged = true;
        for (Vec2 at : {seen, Vec2{70.0f, 66.0f}, release}) {
            ptr.hover = ptr.interaction = at;
            // Only the first seen event carries drag_started.
            ptr.drag_started = at.x == seen.x;
            apply_tool_pointer(f.state, f.geometry, ptr);
        }
        ASSERT_TRUE(f.state.stroke);
        ASSERT_FALSE(f.state.stroke->points.empty());
        EXPECT_EQ(f.state.stroke->points.front(), (std::pair{15.0f, 15.0f}));
        EXPECT_EQ(f.state.stroke->points.back(), (std::pair{45.0f, 30.0f}));
        const Stroke drawn = *f.state.stroke;
        f.release_drag(release);
        ASSERT_FALSE(f.state.stroke);
        // The committed pixels must equal draw_stroke applied to the stroke as it stood before
        // release.
        EXPECT_EQ(f.image().pixels, draw_stroke(before, drawn).pixels);
    }
}

TEST(TextTool, PlacesTextKeepingThePartInside) {
    Fixture f(RgbaImage::filled(6, 6, 255, 255, 255, 255), Tool::Testo);
    f.state.text_image = RgbaImage::filled(3, 2, 0, 0, 0, 255);
    // The 3 × 2 text then spans columns −2 to 0, so only column 0, rows 0 and 1, turn black.
    f.click({-1.6f, -0.4f});  // corner at (−2, 0) after rounding
    EXPECT_EQ(f.last_step(), "Testo");
    EXPECT_EQ(px(f.image(), 0, 0), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(px(f.image(), 0, 1), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(px(f.image(), 1, 0), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(px(f.image(), 0, 2), (Rgba8{255, 255, 255, 255}));
}

// Returns texture id 1 for every create and ignores updates, so sync_font_list can run without
// real textures.
class NoTextures final : public TextureStore {
public:
    uint64_t create(const std::string&, const RgbaImage&, TextureOptions) override { return 1; }
    void replace(uint64_t, const RgbaImage&) override {}
    void destroy(uint64_t) override {}
};

// The text as the chosen font draws it is placed by a click; a font whose
// outlines were cut short draws nothing, so the click leaves the picture as
// it was, with no step to undo and nothing to save.
TEST(TextTool, AFontThatDrawsNothingPlacesNothing) {
    test_fonts::TempDir dir;
    const std::vector<uint8_t> whole = test_fonts::build_font(test_fonts::simple_font(u"Blocchi"));
    test_fonts::write_file(dir.path() / "intero.ttf", whole);
    // The second file is the same font cut inside its glyf table.
    test_fonts::write_file(dir.path() / "interrotto.ttf",
                           test_fonts::cut_inside_table(whole, "glyf", 20));
    for (const auto& [file, places] : {std::pair{"intero.ttf", true}, {"interrotto.ttf", false}}) {
        SCOPED_TRACE(file);
        NoTextures textures;
        const RgbaImage white = RgbaImage::filled(120, 80, 255, 255, 255, 255);
        Fixture f(white, Tool::Testo);
        f.state.font_list_slot->fonts = std::vector<FontEntry>{{"Blocchi", dir.path() / file, 0}};
        f.state.text_content = "ab";
        f.state.text_size = 40.0f;
        f.state.draw_color = {0, 0, 0, 255};
        // Run after the font list is filled and before the click, so the text tool draws with the
        // listed font.
        sync_font_list(f.state, textures);
        f.click({10.0f, 10.0f});
        EXPECT_EQ(f.last_step(), places ? "Testo" : "");
        EXPECT_EQ(f.state.document->modified, places);
        // Only the whole font changes the white picture; the cut font leaves it equal.
        EXPECT_EQ(f.image() != white, places);
    }
}

// Strokes as first drawn: one pixmap of the whole box, every covered pixel
// composited in double precision.
RgbaImage reference_stroke(const RgbaImage& image, const Stroke& stroke) {
    RgbaImage out = image;
    const StrokePath path = stroke_path(stroke);
    const PixelBox box = stroke_box(path, stroke.width, image.width, image.height);
    if (box.empty()) {
        return out;
    }
    RasterPaint paint;
    // The eraser paints opaque black, so only the pixmap's coverage in alpha matters.
    paint.color = stroke.eraser ? Rgba8{0, 0, 0, 255} : stroke.color;
    paint.fill = stroke.filled &&
                 (stroke.shape == StrokeShape::Rectangle || stroke.shape == StrokeShape::Ellipse);
    // Widths below 0.5 are raised to 0.5 for the rasteriser.
    paint.line_width = std::max(static_cast<double>(stroke.width), 0.5);
    auto pixmap = rasterize_path(path.path, paint, box.x1 - box.x0, box.y1 - box.y0,
                                 -double(box.x0), -double(box.y0));
    if (!pixmap) {
        return out;
    }
    auto byte = [](double v) { return uint8_t(std::clamp(std::round(v), 0.0, 255.0)); };
    for (uint32_t row = 0; row < pixmap->height; ++row) {
        for (uint32_t col = 0; col < pixmap->width; ++col) {
            const uint8_t* s = pixmap->at(col, row);
            // Pixels with no coverage are skipped and keep their bytes exactly.
            if (s[3] == 0) {
                continue;
            }
            const double m = s[3] / 255.0;
            uint8_t* d = out.at(box.x0 + col, box.y0 + row);
            if (stroke.eraser) {
                d[3] = byte(d[3] * (1.0 - m));
                continue;
            }
            const double ad = d[3] / 255.0;
            // o is the source-over alpha, and each colour is the premultiplied sum divided by o to
            // get straight output again.
            const double o = m + (1.0 - m) * ad;
            for (int c = 0; c < 3; ++c) {
                d[c] = byte(255.0 * (d[c] / 255.0 * ad * (1.0 - m) + s[c] / 255.0) /
                            std::max(o, 0.000001));
            }
            d[3] = byte(255.0 * o);
        }
    }
    return out;
}

TEST(StrokeTools, BandsGiveThePixelsOfOneWholePixmap) {
    RgbaImage image = RgbaImage::filled(97, 61);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            // Colour varies with position, every fourth column is transparent and alpha falls with
            // y, so compositing is checked against many destinations.
            p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 4), p[2] = 90;
            p[3] = uint8_t(x % 4 == 0 ? 0 : 255 - y);
        }
    }
    auto make = [](StrokeShape shape, std::vector<std::pair<float, float>> points, float width,
                   Rgba8 color, bool filled = false, bool eraser = false) {
        Stroke s;
        s.shape = shape;
        s.points = std::move(points);
        s.width = width;
        s.color = color;
        s.filled = filled;
        s.eraser = eraser;
        return s;
    };
    const Rgba8 red{200, 30, 30, 255}, glass{20, 120, 240, 130};
    // These cover freehand paths, paths running off the image, a single point, the eraser, a line,
    // rectangles outlined and filled, a translucent colour and ellipses.
    const std::vector<Stroke> strokes = {
        make(StrokeShape::Freehand, {{3.3f, 4.7f}, {40.2f, 20.9f}, {80.5f, 7.1f}, {90.f, 55.5f}},
             6.5f, red),
        make(StrokeShape::Freehand, {{-10.f, 30.f}, {50.f, 31.f}, {120.f, 70.f}}, 13.f, glass),
        make(StrokeShape::Freehand, {{20.4f, 20.6f}}, 9.f, red),
        make(StrokeShape::Freehand, {{10.f, 10.f}, {85.f, 50.f}}, 11.f, red, false, true),
        make(StrokeShape::Line, {{1.5f, 59.5f}, {95.25f, 0.75f}}, 2.f, glass),
        make(StrokeShape::Rectangle, {{5.5f, 6.25f}, {91.5f, 55.75f}}, 3.f, red),
        make(StrokeShape::Rectangle, {{-5.f, 6.25f}, {91.3f, 75.f}}, 3.f, red, true),
        make(StrokeShape::Rectangle, {{12.f, 9.f}, {70.6f, 44.4f}}, 3.f, glass, true),
        make(StrokeShape::Ellipse, {{4.f, 3.f}, {93.f, 58.f}}, 4.f, red),
        make(StrokeShape::Ellipse, {{4.2f, 3.7f}, {83.f, 50.f}}, 4.f, glass, true),
    };
    for (size_t i = 0; i < strokes.size(); ++i) {
        const RgbaImage want = reference_stroke(image, strokes[i]);
        // Each stroke must change the image, so a match cannot come from drawing nothing.
        EXPECT_NE(want, image) << i;
        // Bands of whole rows, as draw_stroke uses below the rasteriser's limit.
        for (auto [tw, th] :
             {std::pair{2048u, 5u}, std::pair{2048u, 16u}, std::pair{32767u, 128u}}) {
            const RgbaImage got = draw_stroke_in_tiles(image, strokes[i], tw, th);
            size_t differ = 0, first = 0;
            for (size_t p = 0; p < got.pixels.size(); ++p) {
                // The post-increment records only the first differing byte's index.
                if (got.pixels[p] != want.pixels[p] && differ++ == 0) {
                    first = p;
                }
            }
            EXPECT_EQ(differ, 0u) << "stroke " << i << ", tiles " << tw << " × " << th
                                  << ", first at pixel " << first / 4 % image.width << ", "
                                  << first / 4 / image.width << " byte " << first % 4 << ": "
                                  << int(got.pixels[first]) << " for " << int(want.pixels[first]);
        }
    }
}

TEST(StrokeTools, StrokeAcrossAPictureWiderThanTheRasteriserDraws) {
    // 40000 pixels is wider than MAX_RASTER_SIDE, so the stroke has to be drawn in narrower tiles.
    Fixture f(RgbaImage::filled(40000, 10, 255, 255, 255, 255), Tool::Linea);
    f.state.brush_size = 4.0f;
    f.drag({100.0f, 5.0f}, {39900.0f, 5.0f});
    EXPECT_EQ(f.last_step(), tool_description(Tool::Linea));
    for (uint32_t x : {100u, 20000u, 35000u, 39900u}) {
        // draw_color is left as the state starts; the test expects opaque 200, 30, 30 on the line
        // at each sampled x.
        EXPECT_EQ(px(f.image(), x, 5), (Rgba8{200, 30, 30, 255})) << x;
        EXPECT_EQ(px(f.image(), x, 0), (Rgba8{255, 255, 255, 255})) << x;
    }
}

TEST(Raster, PixmapIsPremultipliedRgbaInByteOrder) {
    RasterPath path{RasterPathKind::Rectangle, {{0.0, 0.0}, {4.0, 2.0}}};
    for (const auto& [color, expected] :
         {std::pair{Rgba8{255, 128, 0, 255}, Rgba8{255, 128, 0, 255}},
          std::pair{Rgba8{255, 128, 0, 128}, Rgba8{128, 64, 0, 128}}}) {
        // dx 1 moves the box (0, 0)–(4, 2) to x 1–5, so pixel (2, 1) is inside and (0, 1) is
        // outside.
        auto pixmap = rasterize_path(path, RasterPaint{color, true, 1.0}, 6, 3, 1.0, 0.0);
        ASSERT_TRUE(pixmap);
        const uint8_t* in = pixmap->at(2, 1);
        EXPECT_EQ((Rgba8{in[0], in[1], in[2], in[3]}), expected);
        const uint8_t* out = pixmap->at(0, 1);  // left of the shifted box
        EXPECT_EQ(out[3], 0);
    }
    // A width of 0 gives none.
    EXPECT_FALSE(rasterize_path(path, RasterPaint{}, 0, 3, 0.0, 0.0));
}

}  // namespace
}  // namespace pelorin
