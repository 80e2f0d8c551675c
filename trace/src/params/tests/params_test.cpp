/*
 * Checks how preset ids are cleaned up and looked up, how hex colour text is parsed, how the Paths
 * and Corners sliders map to fit settings at and past their ends, and the exact wording of trace
 * error messages. Each test calls the params functions directly and compares against fixed values
 * or a default-constructed record.
 */
#include "trace/src/params/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trace {
namespace {

TEST(PresetParams, IdCleanUpRules) {
    auto outline = preset_params(" [[OUTLINE]] ");
    ASSERT_TRUE(outline.has_value());
    EXPECT_FALSE(outline->fills);
    EXPECT_TRUE(outline->strokes);
    EXPECT_TRUE(outline->skip_color);
    EXPECT_EQ(outline->noise, 10u);

    // Surrounding spaces, case and the outer brackets are removed, but a space between a bracket
    // and the word is kept, so the id no longer matches.
    EXPECT_FALSE(preset_params("[ outline]").has_value());  // space inside the bracket
    EXPECT_FALSE(preset_params("13 colors").has_value());
    EXPECT_FALSE(preset_params("16 colours").has_value());
    EXPECT_TRUE(preset_params("\u00a0Flat Logo\u3000").has_value());  // Unicode spaces trimmed
    // The default preset equals a value-initialised TraceParams member for member, not just on the
    // fields checked above.
    EXPECT_EQ(preset_params("default"), TraceParams{});
}

TEST(PresetParams, RowsAreApplied) {
    auto hf = preset_params("high fidelity photo");
    ASSERT_TRUE(hf);
    EXPECT_EQ(hf->mode, 2);
    EXPECT_EQ(hf->colors, 64u);
    EXPECT_EQ(hf->corners, 25.0);
    EXPECT_TRUE(hf->photo);
    auto auto_color = preset_params("auto color");
    ASSERT_TRUE(auto_color);
    EXPECT_EQ(auto_color->palette_kind, 2);
    EXPECT_EQ(auto_color->quant_level, 85.0);
    EXPECT_EQ(preset_params("silhouettes")->threshold, 200);
    // An unknown id gives nullopt, not the defaults, so callers can tell a typo from the default
    // preset.
    EXPECT_EQ(preset_params("stroke_limit"), std::nullopt);
}

TEST(ParseHexColor, AcceptsAndRejects) {
    const Rgb orange{255, 128, 0};
    // One or more leading '#' and whitespace around the text are accepted, and hex digits match in
    // either case; ff, 80, 00 give 255, 128, 0.
    for (const char* t : {"ff8000", "FF8000", "#ff8000", "##FF8000", "  #ff8000\t"}) {
        EXPECT_EQ(parse_hex_color(t), orange) << t;
    }
    // Rejected: five or seven digits, a non-hex digit, nothing after the hashes, a space after
    // '#', and a sign in place of a digit.
    for (const char* t : {"ff800", "ff80000", "ff800g", "", "#", "# ff8000", "+f8000"}) {
        EXPECT_EQ(parse_hex_color(t), std::nullopt) << t;
    }
}

// Angle is linear in corners, 90 − 0.55 × corners (75 gives 48.75), and clamps at 35 from 100 up.
// Tolerance runs from 0.78 at paths 0 to 0.08 at 100, clamps below 0, and is not linear (50 gives
// 0.327487, not 0.43). NaN and infinity give the same values as paths 50 and corners 75.
TEST(FitSettingsFromParams, ValuesAtTheEnds) {
    TraceParams p;
    struct Case {
        double paths, corners, tolerance, angle;
    } cases[] = {
        {0, 0, 0.78, 90},
        {100, 100, 0.08, 35},
        {-20, 200, 0.78, 35},
        {50, 75, 0.327487, 48.75},
        {std::nan(""), std::numeric_limits<double>::infinity(), 0.327487, 48.75},
    };
    for (const Case& c : cases) {
        p.paths = c.paths;
        p.corners = c.corners;
        FitSettings fs = fit_settings(p);
        EXPECT_NEAR(fs.fit_tolerance, c.tolerance, 1e-6) << c.paths;
        EXPECT_NEAR(fs.soft_corner_angle, c.angle, 1e-12) << c.corners;
    }
    EXPECT_EQ(fit_settings(TraceParams{}), FitSettings{});
}

// Turning on snap_shapes must leave every other FitSettings member at its default.
TEST(FitSettingsFromParams, SnapShapesChangesOnlyTheSnapMembers) {
    TraceParams p;
    p.snap_shapes = true;
    FitSettings fs = fit_settings(p);
    FitSettings expected;
    expected.line_tolerance = 0.5;
    expected.circle_tolerance = 0.3;
    expected.snap_arcs = true;
    expected.snap_axes = true;
    EXPECT_EQ(fs, expected);
}

// The share 0.929 must print as 92%, so the percentage is cut off rather than rounded.
TEST(TraceErrors, Messages) {
    EXPECT_EQ(describe_trace_error(trace_error::TooManyAnchors{2000000}),
              "this trace would make more than 2000000 anchor points, more than the document "
              "can show smoothly: raise Noise, lower Paths or Colors, or pick a lower-fidelity "
              "preset");
    EXPECT_NE(describe_trace_error(trace_error::NotFlatLogo{0.929}).find("(92% of"),
              std::string::npos);
    EXPECT_EQ(describe_trace_error(trace_error::BadColour{" #12 "}),
              "\" #12 \" is not a colour: write it as #rrggbb");
    EXPECT_EQ(describe_trace_error(trace_error::Cancelled{}), "the trace was cancelled");
    EXPECT_EQ(describe_trace_error(trace_error::Decode{"x"}), "could not decode image: x");
    EXPECT_EQ(describe_trace_error(trace_error::EmptyImage{}), "image is empty");
    EXPECT_EQ(describe_trace_error(trace_error::TooLarge{40000, 30000, 33}),
              "40000 × 30000 pixels is more than the tracer takes (limit 33 megapixels)");
}

}  // namespace
}  // namespace trace
