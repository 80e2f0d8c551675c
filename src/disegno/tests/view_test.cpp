/*
 * Checks the canvas view's geometry and its per-frame state updates against hand-worked numbers.
 * Most cases share the 800 × 600 rectangle VIEW and build an AppState whose document is a uniform
 * image from open_image. Each case then calls one view function and compares AppState fields or
 * the returned rectangles. Zoom, pan and fit_to_window are read back after fit, wheel or pinch
 * zoom and drag calls. Hover, layer choice, checkerboard and marquee cases check what the canvas
 * reads or paints, with expected values derived from VIEW's corners and centre, so changing VIEW
 * means reworking them.
 */
#include "src/disegno/view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"

namespace pelorin {
namespace {

// Replaces the document with a w × h image whose every pixel is (10, 20, 30, 255); the hover case
// against the preview relies on that colour.
void open_image(AppState& state, uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 10, 20, 30, 255);
    state.document = new_document(std::move(img), std::nullopt);
}

const Rect VIEW{{100.0f, 50.0f}, {900.0f, 650.0f}};  // 800 × 600, centre (500, 350)

TEST(ViewFit, ZoomKeepsTenPointsAndIsClamped) {
    struct Case {
        Rect view;
        uint32_t w, h;
        float expected;
    };
    // The expected zooms match a margin of ten points on each side, with the tighter axis winning
    // and the result clamped. For 1560 × 580, (800 − 20) / 1560 = 0.5 beats (600 − 20) / 580 = 1.
    // For 1 × 1 the 780 is held to 8. A 15-wide view leaves negative room and a 200000-wide image
    // gives a tiny ratio, and both end at MIN_ZOOM.
    const Case cases[] = {
        {VIEW, 1560, 580, 0.5f},                  // width decides
        {VIEW, 390, 1160, 0.5f},                  // height decides
        {VIEW, 1, 1, 8.0f},                       // tiny picture not blown up beyond 8
        {{{0, 0}, {15, 300}}, 10, 10, MIN_ZOOM},  // view narrower than 20 points
        {VIEW, 200000, 10, MIN_ZOOM},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fit_zoom(c.view, c.w, c.h), c.expected) << c.w << "x" << c.h;
    }
}

TEST(ViewFit, RefitsEveryFrameWhileSetAndKeepsPan) {
    AppState state;
    open_image(state, 1560, 580);
    state.pan = {7.0f, -3.0f};
    refit_view(state, VIEW);
    EXPECT_FLOAT_EQ(state.zoom, 0.5f);
    // With fit still set, a new view size refits: (3140 − 20) / 1560 = 2 against (1200 − 20) / 580
    // ≈ 2.03, so the zoom is 2, while the pan set earlier is left as it was.
    Rect wider{{0, 0}, {3140, 1200}};
    refit_view(state, wider);
    EXPECT_FLOAT_EQ(state.zoom, 2.0f);
    EXPECT_EQ(state.pan, (std::array<float, 2>{7.0f, -3.0f}));

    // Once fit is cleared, refit_view must leave the zoom alone even though VIEW would fit at 0.5.
    state.fit_to_window = false;
    refit_view(state, VIEW);
    EXPECT_FLOAT_EQ(state.zoom, 2.0f);
}

TEST(ViewGeometry, MapsBetweenScreenAndImage) {
    // The centre is VIEW's centre (500, 350) moved by the pan to (510, 330). The 100 × 50 image at
    // scale 2 spans 200 × 100 around it, so its corner is (410, 280), and image point (25, 5)
    // lands at 410 + 50, 280 + 10.
    ViewGeometry g = view_geometry(VIEW, 2.0f, {10.0f, -20.0f}, 100, 50);
    EXPECT_EQ(g.center, (Vec2{510.0f, 330.0f}));
    EXPECT_EQ(g.image.min, (Vec2{410.0f, 280.0f}));
    EXPECT_EQ(g.image.max, (Vec2{610.0f, 380.0f}));
    EXPECT_EQ(g.to_screen({25.0f, 5.0f}), (Vec2{460.0f, 290.0f}));
    EXPECT_EQ(g.to_image({460.0f, 290.0f}), (Vec2{25.0f, 5.0f}));
}

TEST(ViewZoom, WheelAndToolkitFactors) {
    // With a toolkit factor of 1 and no wheel there is no zoom. A negative wheel delta gives the
    // exact inverse of the positive one, so scrolling back and forth returns to the same zoom.
    EXPECT_FLOAT_EQ(gesture_zoom_factor(1.0f, 0.0f), 1.0f);
    EXPECT_NEAR(gesture_zoom_factor(1.0f, 100.0f), 1.284f, 0.001f);
    EXPECT_NEAR(gesture_zoom_factor(1.0f, -100.0f), 1.0f / 1.284f, 0.001f);
    // A pinch or Ctrl+wheel factor wins over the plain wheel.
    EXPECT_FLOAT_EQ(gesture_zoom_factor(1.5f, 100.0f), 1.5f);
    // A NaN toolkit factor cancels the gesture rather than falling back to the wheel delta.
    EXPECT_FLOAT_EQ(gesture_zoom_factor(NAN, 100.0f), 1.0f);
}

TEST(ViewZoom, PointStaysUnderThePointer) {
    const Vec2 pointers[] = {{300.0f, 200.0f}, {500.0f, 350.0f}, {880.0f, 640.0f}};
    for (Vec2 pointer : pointers) {
        // Factor 1000 hits the zoom limit, yet the point must still stay put, so the pan is worked
        // out from the clamped zoom rather than the requested one; every such zoom also clears
        // fit_to_window.
        for (float factor : {1.3f, 0.6f, 1000.0f}) {
            AppState state;
            open_image(state, 400, 300);
            state.zoom = 1.5f;
            state.pan = {-40.0f, 25.0f};
            Vec2 before = view_geometry(VIEW, state.zoom, state.pan, 400, 300).to_image(pointer);
            zoom_about_pointer(state, VIEW, factor, pointer);
            EXPECT_FALSE(state.fit_to_window);
            EXPECT_FLOAT_EQ(state.zoom, clamp_zoom(1.5f * factor));
            Vec2 after = view_geometry(VIEW, state.zoom, state.pan, 400, 300).to_image(pointer);
            EXPECT_NEAR(after.x, before.x, 1e-3f);
            EXPECT_NEAR(after.y, before.y, 1e-3f);
        }
    }
}

TEST(ViewZoom, ImageCornerStaysUnderThePointer) {
    AppState state;
    open_image(state, 400, 300);
    state.zoom = 1.0f;
    // Exact equality is used here, not a tolerance: zooming about the image's top-left corner must
    // leave that corner on the same screen point.
    Vec2 corner = view_geometry(VIEW, 1.0f, state.pan, 400, 300).image.min;
    zoom_about_pointer(state, VIEW, 2.5f, corner);
    EXPECT_EQ(view_geometry(VIEW, state.zoom, state.pan, 400, 300).image.min, corner);
}

TEST(ViewZoom, AtTheLimitNothingMovesAndFactorOneIsNoGesture) {
    AppState state;
    // Already at MAX_ZOOM, a further zoom-in changes neither the zoom nor the pan.
    state.zoom = MAX_ZOOM;
    state.pan = {3.0f, 4.0f};
    zoom_about_pointer(state, VIEW, 1.1f, {120.0f, 80.0f});
    EXPECT_FLOAT_EQ(state.zoom, MAX_ZOOM);
    EXPECT_EQ(state.pan, (std::array<float, 2>{3.0f, 4.0f}));

    AppState still;
    // A factor of exactly 1 counts as no gesture, so a fresh state keeps fitting the window.
    zoom_about_pointer(still, VIEW, 1.0f, {120.0f, 80.0f});
    EXPECT_TRUE(still.fit_to_window);

    // A broken zoom must not spread into the pan.
    for (float bad : {0.0f, NAN, INFINITY}) {
        AppState broken;
        broken.zoom = bad;
        zoom_about_pointer(broken, VIEW, 2.0f, {120.0f, 80.0f});
        EXPECT_FLOAT_EQ(broken.zoom, MIN_ZOOM);
        EXPECT_EQ(broken.pan, (std::array<float, 2>{0.0f, 0.0f}));
    }
}

TEST(ViewChecker, TenPointSquaresAnchoredAtTheImageCorner) {
    // Image partly left of and above the view: only the visible part is
    // painted, its coordinates counted from the image's corner.
    Rect image{{60.0f, 30.0f}, {460.0f, 330.0f}};
    // The visible part is the intersection (100, 50)–(460, 330). uv counts twenty screen points
    // per unit from the image's corner: (100 − 60) / 20 = 2, (50 − 30) / 20 = 1, (460 − 60) / 20 =
    // 20 and (330 − 30) / 20 = 15. The repeated 2 × 2 texture therefore gives ten-point squares.
    auto q = checker_quad(VIEW, image);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->screen.min, (Vec2{100.0f, 50.0f}));
    EXPECT_EQ(q->screen.max, (Vec2{460.0f, 330.0f}));
    EXPECT_FLOAT_EQ(q->uv.min.x, 2.0f);
    EXPECT_FLOAT_EQ(q->uv.min.y, 1.0f);
    EXPECT_FLOAT_EQ(q->uv.max.x, 20.0f);
    EXPECT_FLOAT_EQ(q->uv.max.y, 15.0f);
    // An image wholly outside the view yields no quad.
    EXPECT_FALSE(checker_quad(VIEW, {{0, 0}, {50, 40}}));

    // The checker texture has two white and two light grey texels, with white on the diagonal
    // starting at the top-left.
    RgbaImage c = checker_image();
    ASSERT_EQ(c.width, 2u);
    ASSERT_EQ(c.height, 2u);
    const std::vector<uint8_t> expected = {255, 255, 255, 255, 204, 204, 204, 255,
                                           204, 204, 204, 255, 255, 255, 255, 255};
    EXPECT_EQ(c.pixels, expected);
}

TEST(ViewHover, PixelUnderThePointerOnlyOverTheImage) {
    AppState state;
    auto img =
        RgbaImage::from_pixels(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    state.document = new_document(*img, std::nullopt);
    // The pixel is the floor of (pointer − corner) / 10, so (505, 341) gives (1.5, 0.1) and pixel
    // (1, 0), while x = 510 falls on the excluded right edge.
    ViewGeometry g = view_geometry(VIEW, 10.0f, {0.0f, 0.0f}, 2, 2);  // R = (490,340)–(510,360)
    struct Case {
        std::optional<Vec2> pointer;
        bool valid;
        std::array<uint32_t, 2> pixel;
        Rgba8 color;
    };
    const Case cases[] = {
        {Vec2{490.0f, 340.0f}, true, {0, 0}, {1, 2, 3, 4}},
        {Vec2{509.9f, 359.9f}, true, {1, 1}, {13, 14, 15, 16}},
        {Vec2{505.0f, 341.0f}, true, {1, 0}, {5, 6, 7, 8}},
        {Vec2{510.0f, 350.0f}, false, {}, {}},  // just right of the image
        {Vec2{489.9f, 350.0f}, false, {}, {}},
        {std::nullopt, false, {}, {}},  // off the view
    };
    for (const Case& c : cases) {
        // Setting hover_valid before each call checks that update_hover clears it by itself when
        // the pointer misses.
        state.hover_valid = true;
        update_hover(state, g, c.pointer);
        EXPECT_EQ(state.hover_valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(state.hover_pixel, c.pixel);
            EXPECT_EQ(state.hover_color, c.color);
        }
    }
}

TEST(ViewHover, ReadsTheDocumentNotThePreview) {
    AppState state;
    open_image(state, 4, 4);
    state.preview_picture = RgbaImage::filled(2, 2, 200, 0, 0, 255);
    // The pointer sits over the 4 × 4 image while a red 2 × 2 preview exists, yet the colour read
    // must still be the document's (10, 20, 30, 255).
    update_hover(state, view_geometry(VIEW, 1.0f, {}, 4, 4), Vec2{500.0f, 350.0f});
    ASSERT_TRUE(state.hover_valid);
    EXPECT_EQ(state.hover_color, (Rgba8{10, 20, 30, 255}));
}

TEST(ViewPan, WhichDragsPan) {
    struct Case {
        Page page;
        Tool tool;
        bool floating;
        bool primary, secondary, middle;
        bool pans;
    };
    // Per the rows: on Sfondo and Vettorializza a secondary drag pans, and on Modifica a middle
    // drag pans. A primary drag pans only with SpostaVista on Modifica, and not while a piece
    // floats. SpostaVista does nothing on Colori.
    const Case cases[] = {
        {Page::Sfondo, Tool::Pennello, false, false, true, false, true},
        {Page::Modifica, Tool::Pennello, false, false, false, true, true},
        {Page::Modifica, Tool::Pennello, false, true, false, false, false},
        {Page::Modifica, Tool::SpostaVista, false, true, false, false, true},
        {Page::Modifica, Tool::SpostaVista, true, true, false, false, false},
        {Page::Colori, Tool::SpostaVista, false, true, false, false, false},
        {Page::Vettorializza, Tool::Pennello, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        AppState state;
        open_image(state, 10, 10);
        state.page = c.page;
        state.tool = c.tool;
        if (c.floating) {
            state.floating_piece = FloatingPiece{RgbaImage::filled(2, 2), {1.0f, 1.0f}};
        }
        ViewPointer p;
        p.dragged = true;
        p.primary_down = c.primary;
        p.secondary_down = c.secondary;
        p.middle_down = c.middle;
        p.drag_delta = {4.0f, -2.0f};
        apply_pan(state, p);
        std::array<float, 2> expected = c.pans ? std::array{4.0f, -2.0f} : std::array{0.0f, 0.0f};
        EXPECT_EQ(state.pan, expected) << int(c.page) << " " << int(c.tool);
        // A drag that pans also clears fit_to_window; one that does not pan leaves it set.
        EXPECT_EQ(state.fit_to_window, !c.pans);
    }
}

TEST(ViewPiece, PrimaryDragMovesTheFloatingPieceInImagePixels) {
    AppState state;
    open_image(state, 100, 100);
    state.page = Page::Modifica;
    state.floating_piece = FloatingPiece{RgbaImage::filled(5, 5), {10.0f, 20.0f}};
    // At scale 4 a screen drag of (6, −2) is (1.5, −0.5) image pixels, so the piece moves from
    // (10, 20) to (11.5, 19.5).
    ViewGeometry g = view_geometry(VIEW, 4.0f, {}, 100, 100);
    ViewPointer p;
    p.primary_down = true;
    p.drag_started = true;
    p.drag_delta = {6.0f, -2.0f};
    apply_page_pointer(state, g, p);
    EXPECT_FLOAT_EQ(state.floating_piece->position.first, 11.5f);
    EXPECT_FLOAT_EQ(state.floating_piece->position.second, 19.5f);

    // A secondary drag pans instead; the piece stays.
    p.primary_down = false;
    p.secondary_down = true;
    p.dragged = true;
    apply_page_pointer(state, g, p);
    EXPECT_FLOAT_EQ(state.floating_piece->position.first, 11.5f);

    // On another page the piece does not follow.
    state.page = Page::Ritocca;
    p.primary_down = true;
    apply_page_pointer(state, g, p);
    EXPECT_FLOAT_EQ(state.floating_piece->position.first, 11.5f);
}

TEST(ViewLayer, WhatIsPaintedOverTheCheckerboard) {
    AppState state;
    // Nothing is painted over the checkerboard until an image texture exists.
    EXPECT_EQ(image_layer(state), ImageLayer::None);
    // Stand-in textures: only their presence matters here.
    state.image_texture.emplace();
    EXPECT_EQ(image_layer(state), ImageLayer::Image);
    state.preview_picture = RgbaImage::filled(1, 1);
    state.preview_texture.emplace();
    // A preview needs both its picture and its texture, and holding compare shows the image
    // instead.
    EXPECT_EQ(image_layer(state), ImageLayer::Preview);
    state.compare_held = true;
    EXPECT_EQ(image_layer(state), ImageLayer::Image);
    state.compare_held = false;
    // A dropped preview shows no more even before its texture goes.
    state.preview_picture.reset();
    EXPECT_EQ(image_layer(state), ImageLayer::Image);

    // With the preview picture gone, a vector result on Vettorializza is painted on white unless
    // vector_view is 0 or compare is held; on Colori the vector result is ignored.
    state.page = Page::Vettorializza;
    state.vector_result = std::make_shared<trace::VectorDocument>();
    EXPECT_EQ(image_layer(state), ImageLayer::VectorOnWhite);
    state.vector_view = 0;
    EXPECT_EQ(image_layer(state), ImageLayer::Image);
    state.vector_view = 2;
    state.compare_held = true;
    EXPECT_EQ(image_layer(state), ImageLayer::Image);
    state.compare_held = false;
    state.page = Page::Colori;
    EXPECT_EQ(image_layer(state), ImageLayer::Image);
}

TEST(ViewMarquee, SelectionAndPieceRectangles) {
    ViewGeometry g = view_geometry(VIEW, 2.0f, {}, 100, 100);  // R.min = (400, 250)
    // The four floats are two corners in any order. min(30, 10) and min(40, 5) give image (10, 5),
    // so screen (400 + 20, 250 + 10), and the maxima (30, 40) give (460, 330).
    Rect sel = selection_screen_rect(g, {30.0f, 40.0f, 10.0f, 5.0f});
    EXPECT_EQ(sel.min, (Vec2{420.0f, 260.0f}));
    EXPECT_EQ(sel.max, (Vec2{460.0f, 330.0f}));
    // A piece at (−2.5, 3) sized 10 × 4 spans image x −2.5..7.5 and y 3..7, doubled onto the
    // corner (400, 250).
    Rect piece = piece_screen_rect(g, {-2.5f, 3.0f}, 10, 4);
    EXPECT_EQ(piece.min, (Vec2{395.0f, 256.0f}));
    EXPECT_EQ(piece.max, (Vec2{415.0f, 264.0f}));
}

TEST(ViewMarquee, DashesStartEachEdgeAndRunClockwise) {
    // Dashes are five long with five-point gaps, measured from the edge's start. The last dash is
    // cut at the edge's end, 20..23 here, and a zero-length edge has none.
    auto edge = dashes_along({0, 0}, {23, 0});
    ASSERT_EQ(edge.size(), 3u);
    EXPECT_EQ(edge[0], (std::pair{Vec2{0, 0}, Vec2{5, 0}}));
    EXPECT_EQ(edge[1], (std::pair{Vec2{10, 0}, Vec2{15, 0}}));
    EXPECT_EQ(edge[2], (std::pair{Vec2{20, 0}, Vec2{23, 0}}));
    EXPECT_TRUE(dashes_along({3, 3}, {3, 3}).empty());

    // 12 × 7: top 2 dashes, right 1, bottom 2, left 1, each from its own corner.
    auto all = dashed_rect_dashes({{12, 7}, {0, 0}});
    // The corners are given reversed, yet the frame starts at (0, 0) and runs clockwise. The
    // bottom edge, running from 12 to 0, gives dashes 12..7 and 2..0.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].first, (Vec2{0, 0}));
    EXPECT_EQ(all[2], (std::pair{Vec2{12, 0}, Vec2{12, 5}}));
    EXPECT_EQ(all[3], (std::pair{Vec2{12, 7}, Vec2{7, 7}}));
    EXPECT_EQ(all[4], (std::pair{Vec2{2, 7}, Vec2{0, 7}}));
    EXPECT_EQ(all[5], (std::pair{Vec2{0, 7}, Vec2{0, 2}}));

    // A frame around a huge zoomed selection stays bounded.
    EXPECT_LE(dashes_along({0, 0}, {1e30f, 0}).size(), 1000000u);
}

}  // namespace
}  // namespace pelorin
