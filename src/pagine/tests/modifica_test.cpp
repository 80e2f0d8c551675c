/*
 * Tests the edit page's operations on an AppState holding one document: turning a selection into a
 * pixel rectangle, crop and clear, tool and colour choices, the resize fields and their units,
 * turns and straightening, and borders and trimming. Each test opens an image with open_image,
 * calls the page functions, then checks the picture, the description of the last undo step and the
 * fields the page shows. The straightening test polls the background job until it finishes.
 */
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "src/app/input.h"
#include "src/formati/formati.h"
#include "src/ops/geometry.h"
#include "src/pagine/modifica.h"

namespace pelorin {
namespace {

// A picture whose every pixel is different, so any misplaced pixel shows.
RgbaImage numbered(uint32_t w, uint32_t h) {
    RgbaImage image = RgbaImage::filled(w, h);
    // Byte i gets (i*7 + 3) mod 256. Because 7 is odd, the values run through all 256 before
    // repeating, so no two of any 64 consecutive pixels are alike; pixel 0 is 3, 10, 17, 24.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return image;
}

void open_image(AppState& state, RgbaImage image) {
    // Installs the image as a new document through set_document, the way the page does, with
    // nothing passed as new_document's second argument.
    set_document(state, new_document(std::move(image), std::nullopt));
}

const uint8_t* pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    // The offset is (y*width + x)*4, widened to size_t before multiplying. For example, (3,2) in
    // an 8-wide image starts at byte 76.
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

// Corners are x0, y0, x1, y1 in image coordinates, in either order. By the rows, the rectangle
// runs from the floor of the smaller to the ceiling of the larger and is clipped to the 20×20
// image: 2.2..10.4 gives left 2, width 9, and 5.6..30.1 gives top 5, height 15.
TEST(ModificaSelection, PixelRectangle) {
    struct Case {
        std::array<float, 4> corners;
        std::optional<std::array<uint32_t, 4>> rect;  // left, top, width, height
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {{10.4f, 5.6f, 2.2f, 30.1f}, std::array<uint32_t, 4>{2, 5, 9, 15}},
        {{-5.0f, -3.0f, -1.0f, -0.5f}, std::nullopt},  // wholly left of and above the image
        {{21.0f, 2.0f, 40.0f, 9.0f}, std::nullopt},    // wholly right of it
        {{3.0f, 25.0f, 9.0f, 30.0f}, std::nullopt},    // wholly below it
        {{-4.0f, -4.0f, 50.0f, 50.0f}, std::array<uint32_t, 4>{0, 0, 20, 20}},
        {{3.2f, 3.0f, 3.7f, 8.0f}, std::array<uint32_t, 4>{3, 3, 1, 5}},  // less than a pixel wide
        {{4.0f, 3.0f, 4.0f, 8.0f}, std::nullopt},                         // no width at all
        {{nan, 2.0f, 5.0f, 6.0f}, std::nullopt},  // a broken corner selects nothing
    };
    AppState state;
    open_image(state, numbered(20, 20));
    for (const Case& c : cases) {
        state.selection_active = true;
        state.selection = c.corners;
        std::optional<PixelRect> r = selection_pixel_rect(state);
        // Stopping at a mismatch keeps *c.rect from being read when the row expects nothing.
        ASSERT_EQ(r.has_value(), c.rect.has_value()) << c.corners[0] << "," << c.corners[1];
        if (r) {
            EXPECT_EQ((std::array<uint32_t, 4>{r->left, r->top, r->width, r->height}), *c.rect)
                << c.corners[0] << "," << c.corners[1];
        }
    }
    // An inactive selection yields nothing, even with valid corners.
    state.selection_active = false;
    state.selection = {0.0f, 0.0f, 5.0f, 5.0f};
    EXPECT_FALSE(selection_pixel_rect(state));
}

// select_all switches to the selection tool and covers the whole image. Cropping to it therefore
// keeps every pixel but still records one "Ritaglia" step and ends the selection.
TEST(ModificaSelection, SelectAllThenCropKeepsTheImage) {
    AppState state;
    open_image(state, numbered(6, 4));
    state.tool = Tool::Pennello;
    select_all(state);
    EXPECT_EQ(state.tool, Tool::Selezione);
    crop_to_selection(state);
    EXPECT_EQ(state.document->image.pixels, numbered(6, 4).pixels);
    EXPECT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo.back().description, "Ritaglia");
    EXPECT_FALSE(state.selection_active);
}

TEST(ModificaSelection, CropAndClearUseTheSameRectangle) {
    const RgbaImage source = numbered(8, 6);
    AppState state;
    open_image(state, source);
    state.fit_to_window = false;
    state.selection_active = true;
    // By the floor and ceiling rule, x runs from floor(1.9)=1 to ceil(5.5)=6 and y from
    // floor(1.0)=1 to ceil(4.2)=5, exclusive.
    state.selection = {5.5f, 4.2f, 1.9f, 1.0f};  // pixels 1..5 × 1..4

    // Clearing zeroes all four bytes of each pixel inside the rectangle and leaves the selection
    // and the fit setting as they were. The crop further down turns fit_to_window back on, because
    // the size changes.
    clear_selected_pixels(state);
    const RgbaImage& cleared = state.document->image;
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            const uint8_t* p = pixel(cleared, x, y);
            if (inside) {
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
            } else {
                EXPECT_TRUE(std::equal(p, p + 4, pixel(source, x, y))) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(state.selection_active);
    EXPECT_FALSE(state.fit_to_window);
    EXPECT_EQ(state.document->undo.back().description, "Svuota selezione");

    // Undo restores the source pixels before the crop. The corners stay valid because the clear
    // did not change the size.
    undo(state);
    crop_to_selection(state);
    const RgbaImage& cropped = state.document->image;
    ASSERT_EQ(cropped.width, 5u);
    ASSERT_EQ(cropped.height, 4u);
    // The cropped picture's first and last pixels must be source (1,1) and (5,4), the two ends of
    // the rectangle.
    EXPECT_TRUE(std::equal(pixel(cropped, 0, 0), pixel(cropped, 0, 0) + 4, pixel(source, 1, 1)));
    EXPECT_TRUE(std::equal(pixel(cropped, 4, 3), pixel(cropped, 4, 3) + 4, pixel(source, 5, 4)));
    EXPECT_TRUE(state.fit_to_window);
}

// text_dirty asks for the text picture to be drawn again. Choosing a tool other than Testo leaves
// it alone and choosing Testo sets it. A colour note sets it only when the colour passed differs
// from state.draw_color.
TEST(ModificaTools, TextPictureIsRenewedOnlyWhenItMayHaveChanged) {
    AppState state;
    state.text_dirty = false;
    choose_tool(state, Tool::Gomma);
    EXPECT_FALSE(state.text_dirty);
    choose_tool(state, Tool::Testo);
    EXPECT_EQ(state.tool, Tool::Testo);
    EXPECT_TRUE(state.text_dirty);

    state.text_dirty = false;
    state.draw_color = COLOR_PRESETS[4];
    note_draw_color_change(state, COLOR_PRESETS[4]);  // the same swatch again
    EXPECT_FALSE(state.text_dirty);
    note_draw_color_change(state, COLOR_PRESETS[0]);
    EXPECT_TRUE(state.text_dirty);
}

TEST(ModificaTools, ColourEditorRoundTrip) {
    // Stored premultiplied; the editor works on straight colour.
    const std::array<float, 4> f = straight_floats({100, 50, 0, 128});
    EXPECT_FLOAT_EQ(f[0] * 255.0f, 199.0f);
    EXPECT_FLOAT_EQ(f[1] * 255.0f, 100.0f);
    EXPECT_FLOAT_EQ(f[3] * 255.0f, 128.0f);
    // Multiplying back, 199*128/255 ≈ 99.9 gives 100, so the round trip returns the stored colour.
    EXPECT_EQ(premultiplied_from_straight(f), (Rgba8{100, 50, 0, 128}));
    EXPECT_EQ(premultiplied_from_straight({1.0f, 0.5f, 0.0f, 1.0f}), (Rgba8{255, 128, 0, 255}));
    // Channels out of range or NaN, with zero alpha, all come out as zero.
    EXPECT_EQ(premultiplied_from_straight({2.0f, -1.0f, std::nanf(""), 0.0f}), (Rgba8{0, 0, 0, 0}));
}

// ---- size ----

TEST(ModificaSize, UnitChangesConvertBothFields) {
    // At 254 dpi one centimetre is 100 pixels (254/2.54), so 800×600 shows as 8×6 cm. Per cent is
    // measured against the current picture, so it reads 100; switching back to pixels gives the
    // true size again.
    AppState state;
    state.settings.dpi = 254.0f;
    open_image(state, RgbaImage::filled(800, 600));
    change_resize_unit(state, UNIT_CM);
    EXPECT_FLOAT_EQ(state.image_size[0], 8.0f);
    EXPECT_FLOAT_EQ(state.image_size[1], 6.0f);
    change_resize_unit(state, UNIT_PERCENT);
    EXPECT_FLOAT_EQ(state.image_size[0], 100.0f);
    EXPECT_FLOAT_EQ(state.image_size[1], 100.0f);
    change_resize_unit(state, UNIT_PIXEL);
    EXPECT_FLOAT_EQ(state.image_size[0], 800.0f);
    EXPECT_FLOAT_EQ(state.image_size[1], 600.0f);
    EXPECT_EQ(state.resize_unit, UNIT_PIXEL);
}

// With keep on and one field flagged, the other field is recomputed from the picture's 4:3 shape,
// in any unit: 4 cm wide gives 3 cm. With both flagged the width wins (100 gives 75). With keep
// off, or nothing flagged, the fields stay as typed.
TEST(ModificaSize, ProportionalUpdate) {
    struct Case {
        uint8_t unit;
        bool keep;
        bool width_changed, height_changed;
        std::array<float, 2> fields, expected;
    };
    const Case cases[] = {
        {UNIT_PERCENT, true, true, false, {50, 100}, {50, 50}},
        {UNIT_PIXEL, true, true, false, {200, 300}, {200, 150}},
        {UNIT_PIXEL, true, false, true, {400, 150}, {200, 150}},
        {UNIT_CM, true, true, false, {4, 0}, {4, 3}},
        {UNIT_PIXEL, true, true, true, {100, 999}, {100, 75}},  // the width wins
        {UNIT_PIXEL, false, true, false, {200, 300}, {200, 300}},
        {UNIT_PIXEL, true, false, false, {200, 300}, {200, 300}},
    };
    for (const Case& c : cases) {
        AppState state;
        open_image(state, RgbaImage::filled(400, 300));
        state.resize_unit = c.unit;
        state.keep_proportions = c.keep;
        state.image_size = c.fields;
        keep_proportions_update(state, c.width_changed, c.height_changed);
        EXPECT_FLOAT_EQ(state.image_size[0], c.expected[0]) << int(c.unit) << c.width_changed;
        EXPECT_FLOAT_EQ(state.image_size[1], c.expected[1]) << int(c.unit) << c.width_changed;
    }
}

// follow_image_size refreshes the fields after crop, undo and redo, in the current unit. The
// corners 10,20 to 130,110 crop to 120×90, which is 1.2×0.9 cm at 254 dpi and still 100%. When
// editing is true, the typed 77×55 is left alone throughout.
TEST(ModificaSize, FieldsFollowEveryChangeOfThePictureSize) {
    // 400 × 300 cropped to 120 × 90, in each unit; then undone and redone.
    struct Case {
        uint8_t unit;
        bool editing;
        std::array<float, 2> cropped, undone;
    };
    const Case cases[] = {
        {UNIT_PIXEL, false, {120, 90}, {400, 300}},
        {UNIT_PERCENT, false, {100, 100}, {100, 100}},
        {UNIT_CM, false, {1.2f, 0.9f}, {4, 3}},
        {UNIT_PIXEL, true, {77, 55}, {77, 55}},  // what is being typed stands
    };
    for (const Case& c : cases) {
        AppState state;
        state.settings.dpi = 254.0f;
        open_image(state, RgbaImage::filled(400, 300));
        change_resize_unit(state, c.unit);
        if (c.editing) {
            state.image_size = {77, 55};
        }
        follow_image_size(state, c.editing);
        state.selection_active = true;
        state.selection = {10, 20, 130, 110};
        crop_to_selection(state);
        follow_image_size(state, c.editing);
        EXPECT_FLOAT_EQ(state.image_size[0], c.cropped[0]) << int(c.unit);
        EXPECT_FLOAT_EQ(state.image_size[1], c.cropped[1]) << int(c.unit);
        undo(state);
        follow_image_size(state, c.editing);
        EXPECT_FLOAT_EQ(state.image_size[0], c.undone[0]) << int(c.unit);
        EXPECT_FLOAT_EQ(state.image_size[1], c.undone[1]) << int(c.unit);
        // The fields say the picture's size: "Cambia misura" keeps it.
        if (!c.editing) {
            // After redo the fields show 120×90 again, so applying the resize keeps that size.
            redo(state);
            follow_image_size(state, false);
            apply_resize(state);
            EXPECT_EQ(state.document->image.width, 120u) << int(c.unit);
            EXPECT_EQ(state.document->image.height, 90u) << int(c.unit);
        }
    }
}

// resize_target rounds each field to whole pixels, halves away from zero (2.5 gives 3), takes
// negatives to 0 and saturates huge values at the 32-bit maximum. The label and the picture made
// keep each side between 1 and 30000, so a 0×0 target makes 1×1 and 40000% of 100 makes 30000.
TEST(ModificaSize, TargetSizeAndResize) {
    struct Case {
        uint8_t unit;
        std::array<float, 2> fields;
        std::pair<uint32_t, uint32_t> target;
        std::pair<uint32_t, uint32_t> made;  // the image "Cambia misura" makes
    };
    const Case cases[] = {
        {UNIT_PERCENT, {33.33f, 33.33f}, {33, 33}, {33, 33}},
        {UNIT_PIXEL, {0.3f, 0.3f}, {0, 0}, {1, 1}},
        {UNIT_PIXEL, {2.5f, 60.4f}, {3, 60}, {3, 60}},  // halves away from zero
        {UNIT_PERCENT, {40000.0f, 1.0f}, {40000, 1}, {30000, 1}},
        {UNIT_PIXEL, {-3.0f, 5e12f}, {0, 4294967295u}, {1, 30000}},
    };
    for (const Case& c : cases) {
        AppState state;
        open_image(state, RgbaImage::filled(100, 100, 10, 20, 30, 255));
        state.resize_unit = c.unit;
        state.image_size = c.fields;
        EXPECT_EQ(resize_target(state), c.target) << c.fields[0];
        EXPECT_EQ(resize_target_label(state), "Diventa " + std::to_string(c.made.first) + " × " +
                                                  std::to_string(c.made.second) + " px");
        if (c.made.first * uint64_t{c.made.second} > 4'000'000) {
            continue;  // the limits are shown above; no need to make the huge picture
        }
        state.fit_to_window = false;
        apply_resize(state);
        EXPECT_EQ(state.document->image.width, c.made.first);
        EXPECT_EQ(state.document->image.height, c.made.second);
        EXPECT_EQ(state.document->undo.back().description, "Cambia misura");
        // After resizing, the unit goes back to pixels and the fields hold resize_target's
        // numbers, not the size made: for the 0.3 row they read 0×0 while the picture is 1×1.
        EXPECT_EQ(state.resize_unit, UNIT_PIXEL);
        EXPECT_FLOAT_EQ(state.image_size[0], static_cast<float>(c.target.first));
        EXPECT_FLOAT_EQ(state.image_size[1], static_cast<float>(c.target.second));
        EXPECT_TRUE(state.fit_to_window);
    }
}

// Past the side limit an enlargement keeps the picture's shape, on the
// page ("Diventa …" and "Cambia misura" agree) and in the batch.
TEST(ModificaSize, EnlargementPastTheLimitKeepsTheShape) {
    struct Case {
        uint32_t w, h;
        uint8_t unit;
        std::array<float, 2> fields;
        SideLengths made;
        bool make;  // small enough to make here
    };
    // When a side would pass 30000, both sides scale so that the longer is 30000 and the picture
    // keeps its shape. At 400%, 10000×2000 would be 40000×8000 and becomes 30000×6000. At 1000%,
    // 3001×1 gives 30010×10, and 10*30000/30010 ≈ 9.997 rounds to 10. At 250% the size stays under
    // the limit and is not scaled.
    const Case cases[] = {
        {10000, 2000, UNIT_PERCENT, {400.0f, 400.0f}, {30000, 6000}, false},
        {2000, 10000, UNIT_PERCENT, {400.0f, 400.0f}, {6000, 30000}, false},
        {10000, 2000, UNIT_PIXEL, {40000.0f, 8000.0f}, {30000, 6000}, false},
        {10000, 2000, UNIT_PERCENT, {250.0f, 250.0f}, {25000, 5000}, false},
        {3000, 7, UNIT_PERCENT, {2000.0f, 2000.0f}, {30000, 70}, true},
        {7, 3000, UNIT_PERCENT, {2000.0f, 2000.0f}, {70, 30000}, true},
        {3001, 1, UNIT_PERCENT, {1000.0f, 1000.0f}, {30000, 10}, true},
        {20, 10, UNIT_PERCENT, {150.0f, 150.0f}, {30, 15}, true},
    };
    for (const Case& c : cases) {
        const std::string label = "Diventa " + std::to_string(c.made.width) + " × " +
                                  std::to_string(c.made.height) + " px";
        AppState state;
        open_image(state, RgbaImage::filled(c.w, c.h, 10, 20, 30, 255));
        state.resize_unit = c.unit;
        state.image_size = c.fields;
        EXPECT_EQ(resize_target_label(state), label) << c.w << " × " << c.h;
        if (c.unit == UNIT_PERCENT) {
            // The batch's resized_size, given a per-cent spec, must reach the same size as the
            // page.
            const DeclaredSize batch =
                resized_size({c.w, c.h}, {ResizeSpec::Kind::Percent, 0, c.fields[0]});
            EXPECT_EQ(batch.width, c.made.width) << c.w << " × " << c.h;
            EXPECT_EQ(batch.height, c.made.height) << c.w << " × " << c.h;
        }
        if (c.make) {
            apply_resize(state);
            EXPECT_EQ(state.document->image.width, c.made.width) << c.w << " × " << c.h;
            EXPECT_EQ(state.document->image.height, c.made.height) << c.w << " × " << c.h;
        }
    }
}

// On a thin picture the field kept in proportion runs far past 32 bits of
// pixels; what is made still has the picture's shape, in every unit.
TEST(ModificaSize, ProportionalFieldPastThirtyTwoBitsKeepsTheShape) {
    struct Case {
        uint32_t w, h;
        uint8_t unit;
        float dpi;
        bool width_typed;  // else the height
        float typed;
        SideLengths made;
    };
    // At 254 dpi, 10×30000 is 0.1×300 cm. Typing 30000 cm of width makes the height 9e7 cm, about
    // 9e9 pixels, beyond 32 bits. The size made is then scaled so the longer side is 30000, halves
    // rounding up: 7×25000 gives 8.4, so 8, and 1×20000 gives 1.5, so 2.
    const Case cases[] = {
        {10, 30000, UNIT_CM, 254.0f, true, 30000.0f, {10, 30000}},
        {10, 30000, UNIT_CM, 2400.0f, true, 30000.0f, {10, 30000}},
        {30000, 1, UNIT_CM, 2400.0f, false, 30000.0f, {30000, 1}},
        {7, 25000, UNIT_CM, 254.0f, true, 30000.0f, {8, 30000}},  // 8.4
        {1, 20000, UNIT_CM, 254.0f, true, 30000.0f, {2, 30000}},  // 1.5, halves up
        // Pixels and per cent cannot overflow this far, but must agree.
        {1, 200000, UNIT_PIXEL, 254.0f, true, 30000.0f, {1, 30000}},
        {10, 30000, UNIT_PERCENT, 254.0f, true, 30000.0f, {10, 30000}},
    };
    for (const Case& c : cases) {
        const std::string at = std::to_string(c.w) + " × " + std::to_string(c.h) + " unit " +
                               std::to_string(c.unit) + " at " + std::to_string(c.dpi);
        // The batch makes the same of the picture.
        ASSERT_EQ(c.made, with_longer_side(c.w, c.h, MAX_RESIZE_SIDE)) << at;
        AppState state;
        state.settings.dpi = c.dpi;
        open_image(state, RgbaImage::filled(c.w, c.h, 10, 20, 30, 255));
        change_resize_unit(state, c.unit);
        state.image_size[c.width_typed ? 0 : 1] = c.typed;
        keep_proportions_update(state, c.width_typed, !c.width_typed);
        EXPECT_EQ(resize_made_size(state), c.made) << at;
        EXPECT_EQ(resize_target_label(state), "Diventa " + std::to_string(c.made.width) + " × " +
                                                  std::to_string(c.made.height) + " px")
            << at;
        apply_resize(state);
        EXPECT_EQ(state.document->image.width, c.made.width) << at;
        EXPECT_EQ(state.document->image.height, c.made.height) << at;
    }
}

// After such a resize the fields hold the target in pixels, brought into
// 32 bits without losing its shape: pressing again keeps the picture.
TEST(ModificaSize, FieldsLeftPastThirtyTwoBitsKeepTheShape) {
    // After such a resize the unit is pixels and the fields hold the target brought back into 32
    // bits with its shape. The label reads 10 × 30000, and pressing again leaves the picture at
    // that size.
    AppState state;
    open_image(state, RgbaImage::filled(10, 30000, 10, 20, 30, 255));
    change_resize_unit(state, UNIT_CM);
    state.image_size[0] = 30000.0f;
    keep_proportions_update(state, true, false);
    apply_resize(state);
    EXPECT_EQ(state.resize_unit, UNIT_PIXEL);
    EXPECT_EQ(resize_target_label(state), "Diventa 10 × 30000 px");
    apply_resize(state);
    EXPECT_EQ(state.document->image.width, 10u);
    EXPECT_EQ(state.document->image.height, 30000u);
}

// Even when the fields equal the picture's size, apply_resize records an undo step, leaves the
// pixels as they were and sets a status naming Ctrl+Z.
TEST(ModificaSize, SameSizeStillMakesAStep) {
    AppState state;
    open_image(state, numbered(5, 4));
    apply_resize(state);
    EXPECT_EQ(state.document->image.pixels, numbered(5, 4).pixels);
    EXPECT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.status_text, "Cambia misura (Ctrl+Z per annullare)");
}

// ---- rotation ----

TEST(ModificaRotation, TurnButtons) {
    // 2 × 1 picture: the first pixel's new place tells the turn apart.
    struct Case {
        const char* label;
        const char* description;
        uint32_t w, h;
        uint32_t x, y;  // where the old top-left pixel goes
    };
    const Case cases[] = {
        {"↺ 90° sinistra", "Ruota a sinistra", 1, 2, 0, 1},
        {"↻ 90° destra", "Ruota a destra", 1, 2, 0, 0},
        {"180°", "Ruota 180°", 2, 1, 1, 0},
        {"Rifletti", "Rifletti", 2, 1, 1, 0},
        {"Capovolgi", "Capovolgi", 2, 1, 0, 0},
    };
    // The buttons must come in this order: left, right, 180°, mirror, flip. On the 2×1 source, a
    // left turn puts the old top-left pixel at (0,1) of a 1×2 picture, a right turn at (0,0), 180°
    // and mirror at (1,0), and flip leaves it at (0,0) because there is only one row.
    ASSERT_EQ(TURN_BUTTONS.size(), std::size(cases));
    for (size_t i = 0; i < TURN_BUTTONS.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_STREQ(TURN_BUTTONS[i].label, c.label);
        AppState state;
        open_image(state, numbered(2, 1));
        // Starting in centimetres, with fit off, shows that every turn resets the unit to pixels,
        // puts the new size in the fields and turns fit back on.
        state.resize_unit = UNIT_CM;
        state.fit_to_window = false;
        apply_turn(state, TURN_BUTTONS[i]);
        const RgbaImage& out = state.document->image;
        ASSERT_EQ(out.width, c.w) << c.label;
        ASSERT_EQ(out.height, c.h) << c.label;
        EXPECT_TRUE(std::equal(pixel(out, c.x, c.y), pixel(out, c.x, c.y) + 4,
                               numbered(2, 1).pixels.data()))
            << c.label;
        EXPECT_EQ(state.document->undo.back().description, c.description);
        EXPECT_EQ(state.resize_unit, UNIT_PIXEL);
        EXPECT_EQ(state.image_size, (std::array<float, 2>{float(c.w), float(c.h)}));
        EXPECT_TRUE(state.fit_to_window);
    }
    EXPECT_STREQ(TURN_BUTTONS[3].hover, "Specchio orizzontale");
    EXPECT_STREQ(TURN_BUTTONS[4].hover, "Specchio verticale");
}

TEST(ModificaRotation, StraightenPreviewFollowsTheControls) {
    AppState state;
    const RgbaImage big = numbered(1500, 90);
    open_image(state, big);

    // With the angle equal to the second argument and the third argument false, the stale 1×1
    // preview is kept and nothing is marked dirty.
    state.preview_picture = RgbaImage::filled(1, 1);
    update_straighten_preview(state, 0.0f, false);  // nothing moved
    EXPECT_EQ(state.preview_picture->width, 1u);
    EXPECT_FALSE(state.preview_dirty);

    // A new angle clears preview_key and rebuilds the preview as preview_image(big) turned without
    // expanding. That preview is at most 1400 wide, although the picture is 1500.
    state.straighten_angle = 7.5f;
    state.preview_key = "ritocco";
    update_straighten_preview(state, 0.0f, false);
    EXPECT_TRUE(state.preview_key.empty());
    ASSERT_TRUE(state.preview_picture);
    EXPECT_EQ(state.preview_picture->pixels,
              rotate_by_angle(preview_image(big), false, 7.5f).pixels);
    EXPECT_LE(state.preview_picture->width, 1400u);
    EXPECT_TRUE(state.preview_dirty);

    state.preview_dirty = false;
    // With expand ticked the preview is dropped, even though the angle did not change, and it is
    // marked dirty.
    state.straighten_expand = true;
    update_straighten_preview(state, 7.5f, false);
    EXPECT_FALSE(state.preview_picture);
    EXPECT_TRUE(state.preview_dirty);

    state.straighten_expand = false;  // unticking shows the cropped preview at once
    // A true third argument rebuilds the cropped preview even though the angle is unchanged.
    update_straighten_preview(state, 7.5f, true);
    EXPECT_TRUE(state.preview_picture);

    // Without a document there is no preview, whatever the angle.
    state.document.reset();
    state.straighten_angle = 3.0f;
    update_straighten_preview(state, 7.5f, false);
    EXPECT_FALSE(state.preview_picture);
}

TEST(ModificaRotation, ApplyAndResetEnabling) {
    struct Case {
        float angle;
        bool apply, reset;
    };
    // An angle within ±0.05 is too small to apply, but any angle other than zero can be reset.
    // Resetting sets the angle to 0, drops the preview and marks it dirty.
    const Case cases[] = {
        {0.0f, false, false}, {0.05f, false, true}, {-0.05f, false, true},
        {0.06f, true, true},  {-45.0f, true, true},
    };
    for (const Case& c : cases) {
        AppState state;
        state.straighten_angle = c.angle;
        EXPECT_EQ(can_apply_straighten(state), c.apply) << c.angle;
        EXPECT_EQ(can_reset_straighten(state), c.reset) << c.angle;
    }

    AppState state;
    state.straighten_angle = 4.0f;
    state.preview_picture = RgbaImage::filled(2, 2);
    reset_straighten(state);
    EXPECT_EQ(state.straighten_angle, 0.0f);
    EXPECT_FALSE(state.preview_picture);
    EXPECT_TRUE(state.preview_dirty);
}

TEST(ModificaRotation, ApplyStartsTheStraightenJob) {
    AppState state;
    const RgbaImage source = numbered(40, 30);
    open_image(state, source);
    state.straighten_angle = 10.0f;
    state.straighten_expand = true;
    state.fit_to_window = false;
    // Applying starts a background "Raddrizza…" job, sets the angle back to 0 (so both buttons are
    // off while the job runs) and turns fit on.
    apply_straighten(state);
    EXPECT_EQ(state.straighten_angle, 0.0f);
    EXPECT_TRUE(state.fit_to_window);
    ASSERT_TRUE(state.running_job);
    EXPECT_EQ(state.running_job->label, "Raddrizza…");
    EXPECT_FALSE(can_apply_straighten(state));
    EXPECT_FALSE(can_reset_straighten(state));

    // The job is polled every 2 ms for up to 60 s. Its result must equal rotate_by_angle with
    // expansion, since straighten_expand was set.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (poll_running_job(state)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "job never answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(state.document->undo.back().description, "Raddrizza");
    EXPECT_EQ(state.document->image.pixels, rotate_by_angle(source, true, 10.0f).pixels);

    // Without an image no job starts.
    AppState empty;
    empty.straighten_angle = 3.0f;
    // Without an image no job starts, but the angle is still set back to 0.
    apply_straighten(empty);
    EXPECT_FALSE(empty.running_job);
    EXPECT_EQ(empty.straighten_angle, 0.0f);
}

// ---- borders ----

TEST(ModificaBorders, AddBorderSizeAndStraightColour) {
    AppState state;
    open_image(state, RgbaImage::filled(100, 50, 9, 9, 9, 255));
    // A border of 20 on every side turns 100×50 into 140×90.
    state.border_width = 20;
    state.draw_color = {100, 50, 0, 128};  // premultiplied half-transparent
    state.fit_to_window = false;
    add_border(state);
    const RgbaImage& out = state.document->image;
    ASSERT_EQ(out.width, 140u);
    ASSERT_EQ(out.height, 90u);
    // The border holds the straight form of the premultiplied colour, 199,100,0,128, while the
    // picture at (20,20) keeps its 9,9,9,255.
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 0, 0), pixel(out, 0, 0) + 4),
              (std::vector<uint8_t>{199, 100, 0, 128}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 139, 89), pixel(out, 139, 89) + 4),
              (std::vector<uint8_t>{199, 100, 0, 128}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(out, 20, 20), pixel(out, 20, 20) + 4),
              (std::vector<uint8_t>{9, 9, 9, 255}));
    EXPECT_EQ(state.document->undo.back().description, "Aggiungi bordo");
    EXPECT_TRUE(state.fit_to_window);
}

TEST(ModificaBorders, Compositing) {
    struct Case {
        std::array<uint8_t, 4> source, canvas, expected;
    };
    // The middle pixel is the 1×1 source laid over a canvas of the border colour, in straight
    // colour. In the last row, half red over half blue gives alpha 128 + 128*127/255 ≈ 191.75, red
    // 128/191.75*255 ≈ 170, and blue 63.75/191.75*255 ≈ 84.8, which is expected as 84.
    const Case cases[] = {
        {{200, 100, 0, 128}, {0, 0, 255, 255}, {100, 50, 127, 255}},  // stays fully opaque
        {{200, 100, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}},       // transparent: canvas kept
        {{200, 100, 7, 255}, {0, 0, 255, 100}, {200, 100, 7, 255}},   // opaque: replaces
        {{200, 100, 7, 77}, {0, 0, 0, 0}, {200, 100, 7, 77}},         // over nothing: itself
        {{255, 0, 0, 128}, {0, 0, 255, 128}, {170, 0, 84, 191}},
    };
    for (const Case& c : cases) {
        RgbaImage one = RgbaImage::filled(1, 1, c.source[0], c.source[1], c.source[2], c.source[3]);
        RgbaImage out =
            bordered_image(one, 1, {c.canvas[0], c.canvas[1], c.canvas[2], c.canvas[3]});
        ASSERT_EQ(out.width, 3u);
        EXPECT_EQ(std::vector<uint8_t>(pixel(out, 1, 1), pixel(out, 1, 1) + 4),
                  std::vector<uint8_t>(c.expected.begin(), c.expected.end()))
            << int(c.source[3]) << "/" << int(c.canvas[3]);
    }
}

TEST(ModificaBorders, TrimWithNothingVisibleStillMakesAStep) {
    AppState state;
    // The 7×5 picture is faint all over (alpha 8) and stays 7 wide, yet trimming still records an
    // undo step.
    open_image(state, RgbaImage::filled(7, 5, 255, 0, 0, 8));
    trim_empty_borders(state);
    EXPECT_EQ(state.document->image.width, 7u);
    EXPECT_EQ(state.document->undo.back().description, "Togli i bordi vuoti");

    RgbaImage dot = RgbaImage::filled(7, 5, 0, 0, 0, 0);
    // Byte (2*7 + 3)*4 + 3 = 71 is the alpha of pixel (3,2). Setting it to 9 makes the trim cut
    // down to that single pixel.
    dot.pixels[(2 * 7 + 3) * 4 + 3] = 9;
    open_image(state, dot);
    trim_empty_borders(state);
    EXPECT_EQ(state.document->image.width, 1u);
    EXPECT_EQ(state.document->image.height, 1u);
}

}  // namespace
}  // namespace pelorin
