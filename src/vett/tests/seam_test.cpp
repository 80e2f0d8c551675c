// Shapes that meet leave no background between them: pictures without
// transparency, traced with every colour preset, written as SVG and rendered
// by rsvg-convert on magenta (and on green, to tell how much background shows
// through each pixel).
#include <gtest/gtest.h>

#include <unistd.h>

#include "src/vett/svg.h"
#include "src/vett/tests/seam_check.h"
#include "src/vett/vectorize.h"

namespace pelorin {
namespace {

// A pixel counts as showing the background when more than a tenth of it is
// uncovered. Shapes that share an exact edge still let the background through
// a little where the edge crosses a pixel (each shape's anti-aliasing covers
// its part, the two parts blend with the background beneath): at most a
// quarter of a pixel at 1×, about 6 % once averaged down from 4×, more at
// junctions of three shapes. A seam of a tenth of a pixel is 10 % or more.
constexpr double SHOWS_BACKGROUND = 0.10;
// Pixels allowed to show it: 0.2 % of the inside of the picture.
constexpr double ALLOWED_SHARE = 0.002;
// Colour presets: rows 0 to 7 (flat logo to shades of grey).
constexpr uint64_t COLOUR_PRESETS = 8;

std::filesystem::path scratch() {
    return std::filesystem::temp_directory_path() /
           ("pelorin-seam-test-" + std::to_string(getpid()));
}

class SeamCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (!seam::have_rsvg_convert()) {
            GTEST_SKIP() << "rsvg-convert is not installed (package librsvg2-bin)";
        }
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(scratch(), ec);
    }
};

TEST_F(SeamCheck, NoBackgroundInsideThePictureWithAnyColourPreset) {
    // Pictures of one size, so that all of them go on one sheet.
    const uint32_t w = 96, h = 72;
    struct Picture {
        const char* name;
        RgbaImage image;
    };
    const Picture pictures[] = {
        {"logo", seam::logo_picture(w, h)},
        {"photo", seam::photo_picture(w, h)},
        {"line art", seam::line_art_picture(w, h)},
    };
    std::vector<std::string> names, svgs;
    for (const Picture& p : pictures) {
        for (uint64_t row = 0; row < COLOUR_PRESETS; ++row) {
            const std::string what = std::string(p.name) + ", " + VECTOR_PRESETS[row].label;
            VectorOptions o;
            apply_vector_preset(o, row);
            o.skip_white = false;  // white is part of these pictures
            Result<trace::VectorDocument> doc = vectorize_image(p.image, o);
            if (row == 0 && std::string(p.name) == "photo") {
                EXPECT_FALSE(doc.ok()) << "a photo is no flat logo";
                continue;
            }
            ASSERT_TRUE(doc.ok()) << what << ": " << doc.error();
            names.push_back(what);
            svgs.push_back(write_svg(doc.value(), 0.0));

            // Shapes traced side by side share their outlines exactly.
            const bool side_by_side = row >= 1 && row <= 4;
            if (side_by_side) {
                const seam::Separation s = seam::outline_separation(doc.value());
                EXPECT_GT(s.samples, 1000u) << what;
                EXPECT_LT(s.largest, 0.01) << what << " at " << s.where.x << ", " << s.where.y;
            }
        }
    }
    const auto uncovered = seam::rendered_uncovered(svgs, w, h, scratch(), SHOWS_BACKGROUND);
    ASSERT_TRUE(uncovered) << "rsvg-convert failed";
    for (size_t k = 0; k < names.size(); ++k) {
        const seam::Uncovered& u = (*uncovered)[k];
        EXPECT_LE(double(u.over), ALLOWED_SHARE * double(u.pixels))
            << names[k] << ": " << u.over << " of " << u.pixels
            << " pixels show the background, the worst " << u.worst;
    }
}

TEST_F(SeamCheck, SkippedWhiteLeavesNoSeamBetweenTwoColours) {
    const uint32_t w = 96, h = 72;
    struct Pair {
        std::array<uint8_t, 3> a, b;
    };
    // Red and blue; orange and light blue, whose grey edge blends match black
    // and white as well.
    std::vector<std::string> names, svgs;
    for (const Pair& pair :
         {Pair{{220, 20, 30}, {20, 40, 210}}, Pair{{230, 120, 20}, {90, 170, 240}}}) {
        const RgbaImage img = seam::diagonal_picture(w, h, pair.a, pair.b);
        for (uint64_t row = 0; row < COLOUR_PRESETS; ++row) {
            const std::string what = std::to_string(pair.a[0]) + "," + std::to_string(pair.a[1]) +
                                     "," + std::to_string(pair.a[2]) + ", " +
                                     VECTOR_PRESETS[row].label;
            VectorOptions o;
            apply_vector_preset(o, row);
            o.skip_white = true;
            Result<trace::VectorDocument> doc = vectorize_image(img, o);
            ASSERT_TRUE(doc.ok()) << what << ": " << doc.error();
            names.push_back(what);
            svgs.push_back(write_svg(doc.value(), 0.0));
        }
    }
    const auto uncovered = seam::rendered_uncovered(
        svgs, w, h, scratch(), SHOWS_BACKGROUND,
        [&](uint32_t x, uint32_t y) { return seam::inside_diagonal_square(w, h, x, y); });
    ASSERT_TRUE(uncovered) << "rsvg-convert failed";
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ((*uncovered)[k].over, 0u)
            << names[k] << ": the worst pixel " << (*uncovered)[k].worst << " uncovered";
    }
}

}  // namespace
}  // namespace pelorin
