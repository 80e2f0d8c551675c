// The panels' rules and texts, without a window.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "src/app/central.h"
#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"
#include "src/app/documento/tool.h"
#include "src/app/finestra/icons.h"
#include "src/app/page_change.h"
#include "src/app/status_texts.h"
#include "src/app/tabs.h"
#include "src/app/toolbar.h"
#include "src/pagine/page_labels.h"

namespace pelorin {
namespace {

// An opaque black image, 4 by 4 by default, with no file path, assigned straight to
// state.document.
void open_image(AppState& state, uint32_t w = 4, uint32_t h = 4) {
    state.document = new_document(RgbaImage::filled(w, h, 0, 0, 0, 255), std::nullopt);
}

// Without an image save, undo, redo, view, compare and hand-off are all off, even for a
// sibling-started run on Vettorializza.
TEST(Toolbar, WithoutAnImageOnlyOpenWorks) {
    AppState state;
    state.from_sibling = true;
    state.page = Page::Vettorializza;
    ToolbarState t = toolbar_state(state);
    EXPECT_FALSE(t.save || t.undo || t.redo || t.view || t.compare || t.handoff);
}

// With an image save and view turn on; undo needs a history step or a floating piece, redo a step
// undone; compare needs a preview picture, or a vector result on Vettorializza; hand-off turns on
// with from_sibling.
TEST(Toolbar, UndoRedoCompareAndHandoffRules) {
    AppState state;
    open_image(state);
    ToolbarState t = toolbar_state(state);
    EXPECT_TRUE(t.save && t.view);
    EXPECT_FALSE(t.undo || t.redo || t.compare || t.handoff);

    // A floating piece can be undone even with an empty history.
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1), {0, 0}};
    EXPECT_TRUE(toolbar_state(state).undo);
    state.floating_piece.reset();

    push_history(state, RgbaImage::filled(4, 4), "Pennello");
    EXPECT_TRUE(toolbar_state(state).undo);
    undo(state);
    t = toolbar_state(state);
    EXPECT_FALSE(t.undo);
    EXPECT_TRUE(t.redo);

    state.preview_picture = RgbaImage::filled(1, 1);
    EXPECT_TRUE(toolbar_state(state).compare);
    state.preview_picture.reset();
    state.vector_result = std::make_shared<trace::VectorDocument>();
    EXPECT_FALSE(toolbar_state(state).compare);  // only on Vettorializza
    state.page = Page::Vettorializza;
    EXPECT_TRUE(toolbar_state(state).compare);

    state.from_sibling = true;
    EXPECT_TRUE(toolbar_state(state).handoff);
}

// Each step multiplies and clamps to 0.02 to 40: 0.025 * 0.8 = 0.02, 35 * 1.25 = 43.75 to 40, 1 *
// 1.25, 2 * 0.8. Stepping keeps the pan; actual size and fit both recentre.
TEST(Toolbar, ViewButtons) {
    struct Case {
        float zoom, factor, expected;
    };
    const Case cases[] = {
        {0.025f, ZOOM_OUT_STEP, 0.02f},
        {35.0f, ZOOM_IN_STEP, 40.0f},
        {1.0f, ZOOM_IN_STEP, 1.25f},
        {2.0f, ZOOM_OUT_STEP, 1.6f},
    };
    for (const Case& c : cases) {
        AppState state;
        state.zoom = c.zoom;
        state.pan = {5.0f, 6.0f};
        zoom_step(state, c.factor);
        EXPECT_FLOAT_EQ(state.zoom, c.expected);
        EXPECT_FALSE(state.fit_to_window);
        EXPECT_EQ(state.pan, (std::array<float, 2>{5.0f, 6.0f}));
    }

    AppState state;
    state.zoom = 3.0f;
    state.pan = {5.0f, 6.0f};
    actual_size_view(state);
    EXPECT_FLOAT_EQ(state.zoom, 1.0f);
    EXPECT_FALSE(state.fit_to_window);
    EXPECT_EQ(state.pan, (std::array<float, 2>{0.0f, 0.0f}));
    state.pan = {5.0f, 6.0f};
    fit_view(state);
    EXPECT_TRUE(state.fit_to_window);
    EXPECT_EQ(state.pan, (std::array<float, 2>{0.0f, 0.0f}));
}

// With the second argument true, compare_held follows the first.
TEST(Toolbar, CompareIsHeldOnlyWhileShown) {
    AppState state;
    settle_compare(state, true, true);
    EXPECT_TRUE(state.compare_held);
    settle_compare(state, false, true);
    EXPECT_FALSE(state.compare_held);
}

// The title is empty without a document, the file name with one, and gains " *" once a change is
// pushed.
TEST(Toolbar, DocumentTitleMarksUnsavedChanges) {
    AppState state;
    EXPECT_EQ(document_title(state), "");
    state.document = new_document(RgbaImage::filled(2, 2), std::filesystem::path("/tmp/gatto.png"));
    EXPECT_EQ(document_title(state), "gatto.png");
    push_history(state, RgbaImage::filled(2, 2), "Pennello");
    EXPECT_EQ(document_title(state), "gatto.png *");
}

// 300 / 72.9 * 2.54 = 10.45 cm and 150 / 72.9 * 2.54 = 5.23 cm print as 10.5 and 5.2; a negative
// dpi shows as 0. Hover texts leave out the alpha and print coordinates up to the largest
// uint32_t.
TEST(StatusBar, Texts) {
    EXPECT_EQ(image_size_text(2000, 1000, 254.0f), "2000 × 1000 px  (20.0 × 10.0 cm a 254 dpi)");
    EXPECT_EQ(image_size_text(300, 150, 72.9f), "300 × 150 px  (10.5 × 5.2 cm a 72 dpi)");
    // Only the last 8 characters, the dpi part, are compared.
    EXPECT_EQ(image_size_text(1, 1, -5.0f).substr(image_size_text(1, 1, -5.0f).size() - 8),
              "a 0 dpi)");
    EXPECT_EQ(zoom_text(0.4567f), "zoom 46%");
    EXPECT_EQ(zoom_text(40.0f), "zoom 4000%");
    EXPECT_EQ(hover_text({12, 7}, {255, 0, 0, 0}), "x 12  y 7  #FF0000");
    EXPECT_EQ(hover_text({0, 4294967295u}, {10, 171, 205, 255}), "x 0  y 4294967295  #0AABCD");
}

// The tabs keep this order; the five from Ritocca to A Nodaria, indices 3 to 7, dim without an
// image, and none dims with one.
TEST(Tabs, LabelsOrderAndDimming) {
    const char* expected[] = {"Apri",   "Modifica",      "Converti",  "Ritocca",      "Sfondo",
                              "Colori", "Vettorializza", "A Nodaria", "Impostazioni", "Info"};
    for (size_t i = 0; i < PAGE_TABS.size(); ++i) {
        EXPECT_STREQ(page_label(PAGE_TABS[i]), expected[i]);
        bool needs_image = i >= 3 && i <= 7;
        EXPECT_EQ(tab_dimmed(PAGE_TABS[i], false), needs_image) << expected[i];
        EXPECT_FALSE(tab_dimmed(PAGE_TABS[i], true));
    }
    EXPECT_STREQ(PAGE_LABELS[9], "");
}

// With spacing 6: 800 gives floor(796 / 10 - 6) = 73, capped at 66; 724 gives exactly 66 and fills
// 4 + 10 * 72 = 724; 514 gives 45, icon 45 - 22 = 23, centre (45 - 18) / 2 = 13.5; 330 gives 26,
// icon 4 below 14, so labels alone of floor(32.6) = 32 with no gap; 150 gives 14, raised to 20,
// and 4 + 200 > 150 scrolls.
TEST(Tabs, ShorterTabsThenLabelsAloneThenAScrollingColumn) {
    struct Case {
        float room;
        float tab_height, gap, icon_side, icon_centre;
        bool scrolls;
    };
    const Case cases[] = {
        {800.0f, 66.0f, 6.0f, 34.0f, 24.0f, false},  // full size, room to spare
        {724.0f, 66.0f, 6.0f, 34.0f, 24.0f, false},  // full size, just
        {514.0f, 45.0f, 6.0f, 23.0f, 13.5f, false},  // 900 × 600
        {330.0f, 32.0f, 0.0f, 0.0f, 0.0f, false},    // labels alone, no gaps
        {150.0f, 20.0f, 0.0f, 0.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        TabLayout l = tab_layout(c.room, 6.0f);
        EXPECT_FLOAT_EQ(l.tab_height, c.tab_height) << c.room;
        EXPECT_FLOAT_EQ(l.gap, c.gap) << c.room;
        EXPECT_FLOAT_EQ(l.icon_side, c.icon_side) << c.room;
        EXPECT_FLOAT_EQ(l.icon_centre, c.icon_centre) << c.room;
        EXPECT_EQ(l.scrolls, c.scrolls) << c.room;
        if (!l.scrolls) {
            // Whenever the column does not scroll, the ten tabs and their gaps fit under the top
            // margin.
            EXPECT_LE(TAB_COLUMN_TOP + 10.0f * (l.tab_height + l.gap), c.room);
        }
    }
    // The cues keep a half-unit margin: above when scroll > 0.5, below when scroll < max - 0.5; a
    // column with nothing to scroll shows neither.
    EXPECT_FALSE(tab_cues(0.0f, 0.0f).above || tab_cues(0.0f, 0.0f).below);
    EXPECT_TRUE(!tab_cues(0.0f, 90.0f).above && tab_cues(0.0f, 90.0f).below);
    EXPECT_TRUE(tab_cues(40.0f, 90.0f).above && tab_cues(40.0f, 90.0f).below);
    EXPECT_TRUE(tab_cues(90.0f, 90.0f).above && !tab_cues(90.0f, 90.0f).below);
}

// Choosing the current page changes nothing. Any other page fixes the floating piece as an Incolla
// step at its rounded place, (1.4, 2.6) to (1, 3), and drops the preview, its key and the colour
// choice.
TEST(PageChange, AnotherPageFixesThePieceAndDropsPreviewAndChoice) {
    AppState state;
    open_image(state, 4, 4);
    state.page = Page::Modifica;
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 9, 9, 9, 255), {1.4f, 2.6f}};
    state.preview_picture = RgbaImage::filled(1, 1);
    state.preview_key = "ritocco 1";
    state.color_choice = ColorChoice{0, {1, 2, 3, 255}};

    set_page(state, Page::Modifica);  // the current page: nothing happens
    EXPECT_TRUE(state.floating_piece && state.preview_picture && state.color_choice);
    EXPECT_EQ(state.preview_key, "ritocco 1");

    set_page(state, Page::Ritocca);
    EXPECT_EQ(state.page, Page::Ritocca);
    EXPECT_FALSE(state.floating_piece || state.preview_picture || state.color_choice);
    EXPECT_EQ(state.preview_key, "");
    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo.back().description, "Incolla");
    const RgbaImage& img = state.document->image;
    // The first byte of pixel x 1, y 3 in the 4-wide RGBA buffer: (3 * 4 + 1) * 4.
    EXPECT_EQ(img.pixels[(3 * 4 + 1) * 4], 9);  // fixed at the rounded (1, 3)
}

// Apri, Converti, Impostazioni and Info show the same content with or without an image; the
// editing pages fall back to NoImage.
TEST(Central, ContentByPage) {
    struct Case {
        Page page;
        CentralContent with_image, without_image;
    };
    const Case cases[] = {
        {Page::Apri, CentralContent::Welcome, CentralContent::Welcome},
        {Page::Modifica, CentralContent::ImageView, CentralContent::NoImage},
        {Page::Converti, CentralContent::BatchList, CentralContent::BatchList},
        {Page::Ritocca, CentralContent::ImageView, CentralContent::NoImage},
        {Page::ANodaria, CentralContent::ImageView, CentralContent::NoImage},
        {Page::Impostazioni, CentralContent::Logo, CentralContent::Logo},
        {Page::Info, CentralContent::Logo, CentralContent::Logo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(central_content(c.page, true), c.with_image) << int(c.page);
        EXPECT_EQ(central_content(c.page, false), c.without_image) << int(c.page);
    }
}

TEST(Central, SpacingLogoAndBatchRemoval) {
    // 35 per cent of the room: 100 gives 35, 333 gives 116.55 before the rounding; a negative room
    // gives 0.
    EXPECT_FLOAT_EQ(no_image_top_space(100.0f), 35.0f);
    EXPECT_FLOAT_EQ(no_image_top_space(333.0f), 116.5625f);  // 116.55 to 1/32
    EXPECT_FLOAT_EQ(no_image_top_space(-4.0f), 0.0f);
    // 360 * 156 / 600 = 93.6; with 0 as the second argument the height is 0 rather than a division
    // by zero.
    EXPECT_FLOAT_EQ(logo_height(360.0f, 600, 156), 93.6f);
    EXPECT_FLOAT_EQ(logo_height(360.0f, 0, 156), 0.0f);

    std::vector<std::filesystem::path> paths = {"a.png", "b.png"};
    // An index past the end and a missing index leave the list alone; index 0 removes the first
    // entry each time.
    remove_batch_entry(paths, 7);
    remove_batch_entry(paths, std::nullopt);
    EXPECT_EQ(paths.size(), 2u);
    remove_batch_entry(paths, 0);
    remove_batch_entry(paths, 0);
    EXPECT_TRUE(paths.empty());
}

// Ellisse has a label and a description of its own; Contagocce and SpostaVista have no description
// (null), and Testo has no stroke shape.
TEST(ToolRecords, LabelsDescriptionsAndShapes) {
    EXPECT_STREQ(tool_label(Tool::Ellisse), "Cerchio / ellisse");
    EXPECT_STREQ(tool_description(Tool::Ellisse), "Ellisse");
    EXPECT_STREQ(tool_description(Tool::Secchiello), "Riempi");
    EXPECT_EQ(tool_description(Tool::Contagocce), nullptr);
    EXPECT_EQ(tool_description(Tool::SpostaVista), nullptr);
    EXPECT_EQ(stroke_shape(Tool::Gomma), StrokeShape::Freehand);
    EXPECT_EQ(stroke_shape(Tool::Rettangolo), StrokeShape::Rectangle);
    EXPECT_EQ(stroke_shape(Tool::Testo), std::nullopt);
}

// The shoelace sum, twice the signed area; in the y-down coordinates of the icons a positive value
// means clockwise.
double signed_area(const std::vector<Vec2>& pts) {
    double a = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        Vec2 p = pts[i], q = pts[(i + 1) % pts.size()];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return a;
}

// Every turn between consecutive edges must have a cross product of at least -1e-9, so no turn
// goes the other way (straight runs pass), and the whole outline must wind clockwise.
bool convex_clockwise(const std::vector<Vec2>& pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
        Vec2 a = pts[i], b = pts[(i + 1) % pts.size()], c = pts[(i + 2) % pts.size()];
        double cross = double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x);
        if (cross < -1e-9) {
            return false;
        }
    }
    return signed_area(pts) > 0.0;
}

// Even-odd test: a horizontal ray from p to the right flips the result at each edge it crosses.
// The y test skips horizontal edges, so the division never has a zero divisor. poly must not be
// empty.
bool inside(const std::vector<Vec2>& poly, Vec2 p) {
    bool in = false;
    // j trails i, starting at the last vertex so the closing edge is included.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x <
                (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x) {
            in = !in;
        }
    }
    return in;
}

// At the full 34-unit icon size, for every tab, neither selected nor dimmed.
TEST(TabIcons, EveryFilledPolygonIsConvexAndClockwise) {
    for (Page page : PAGE_TABS) {
        for (auto shape : tool_icon_shapes({{0, 0}, {34, 34}}, page, false, false)) {
            if (shape.kind == IconShapeKind::ConvexFill) {
                EXPECT_TRUE(convex_clockwise(shape.points)) << page_label(page);
            }
        }
    }
}

// The folder-coloured pieces, taken together, must match the back outline at every pixel centre of
// a grid a little larger than it; the .5 offsets keep samples off the integer edges.
TEST(TabIcons, FolderPiecesCoverExactlyTheFolderBack) {
    const std::vector<Vec2> back = {{8, 25}, {38, 25}, {46, 33}, {88, 33}, {88, 80}, {8, 80}};
    auto shapes = tool_icon_shapes({{0, 0}, {100, 100}}, Page::Apri, false, false);
    std::vector<std::vector<Vec2>> pieces;
    for (const auto& s : shapes) {
        if (s.color == IconColor{200, 135, 20, 255}) {
            pieces.push_back(s.points);
        }
    }
    ASSERT_GE(pieces.size(), 2u);
    for (float y = 20.5f; y < 85.0f; y += 1.0f) {
        for (float x = 3.5f; x < 95.0f; x += 1.0f) {
            bool any = false;
            for (const auto& piece : pieces) {
                any = any || inside(piece, {x, y});
            }
            EXPECT_EQ(any, inside(back, {x, y})) << x << "," << y;
        }
    }
}

// Line width is side / 14 at 34 but 1.6 at 14; the corner radius is 1 at 34 and stops at 255.
// Dimmed keeps the colour at alpha 89, selected turns it white, white itself becomes (238, 123,
// 30) when selected, and (200, 200, 200) becomes white at alpha 110.
TEST(TabIcons, ColoursSizesAndPlacement) {
    EXPECT_NEAR(icon_line_width(34.0f), 34.0f / 14.0f, 1e-6);
    EXPECT_FLOAT_EQ(icon_line_width(14.0f), 1.6f);
    EXPECT_FLOAT_EQ(icon_corner_radius(34.0f), 1.0f);
    EXPECT_FLOAT_EQ(icon_corner_radius(1e6f), 255.0f);

    EXPECT_EQ(icon_color(26, 79, 138, false, false), (IconColor{26, 79, 138, 255}));
    EXPECT_EQ(icon_color(26, 79, 138, false, true), (IconColor{26, 79, 138, 89}));
    EXPECT_EQ(icon_color(26, 79, 138, true, false), (IconColor{255, 255, 255, 255}));
    EXPECT_EQ(icon_color(26, 79, 138, true, true), (IconColor{255, 255, 255, 89}));
    EXPECT_EQ(icon_color(255, 255, 255, true, false), (IconColor{238, 123, 30, 255}));
    EXPECT_EQ(icon_color(200, 200, 200, true, false), (IconColor{255, 255, 255, 110}));

    // The info sign in a wide box: square of side 40 centred, disc of radius 16.
    auto info = tool_icon_shapes({{100, 0}, {200, 40}}, Page::Info, false, true);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].kind, IconShapeKind::Disc);
    EXPECT_EQ(info[0].points[0], (Vec2{150, 20}));
    EXPECT_FLOAT_EQ(info[0].radius, 16.0f);
    EXPECT_EQ(info[0].color.a, 89);
    EXPECT_EQ(info[2].kind, IconShapeKind::Segment);
    EXPECT_FLOAT_EQ(info[2].width, 4.0f);

    // The dots of Colori go round from the right, downwards first.
    auto dots = tool_icon_shapes({{0, 0}, {100, 100}}, Page::Colori, false, false);
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_NEAR(dots[0].points[0].x, 70.0f, 1e-4);
    EXPECT_NEAR(dots[1].points[0].y, 70.0f, 1e-4);
    EXPECT_EQ(dots[1].color, (IconColor{240, 175, 40, 255}));
}

// Each icon whose plain picture has details drawn over a shape (the "i" on
// its disc, the figure on the checkerboard, …) keeps more than one colour on
// the selected tab, so it does not melt into a blot.
TEST(TabIcons, SelectedIconsKeepTheirDetails) {
    // Every plain icon has at least two colours; selected ones too, save the silhouettes of Apri,
    // Ritocca and Colori.
    for (Page page : PAGE_TABS) {
        std::set<std::array<uint8_t, 4>> plain;
        std::set<std::array<uint8_t, 4>> selected;
        for (const auto& s : tool_icon_shapes({{0, 0}, {34, 34}}, page, false, false)) {
            plain.insert({s.color.r, s.color.g, s.color.b, s.color.a});
        }
        for (const auto& s : tool_icon_shapes({{0, 0}, {34, 34}}, page, true, false)) {
            selected.insert({s.color.r, s.color.g, s.color.b, s.color.a});
        }
        bool silhouette = page == Page::Apri || page == Page::Ritocca || page == Page::Colori;
        if (!silhouette) {
            EXPECT_GE(selected.size(), 2u) << page_label(page);
        }
        EXPECT_GE(plain.size(), 2u) << page_label(page);
    }
    auto info = tool_icon_shapes({{0, 0}, {34, 34}}, Page::Info, true, false);
    EXPECT_NE(info[1].color, info[0].color) << "the i on its disc";
    auto sfondo = tool_icon_shapes({{0, 0}, {34, 34}}, Page::Sfondo, true, false);
    EXPECT_NE(sfondo[0].color, sfondo[1].color) << "the checkerboard";
    EXPECT_NE(sfondo[0].color, sfondo.back().color) << "the figure on the checkerboard";
}

}  // namespace
}  // namespace pelorin
