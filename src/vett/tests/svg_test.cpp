#include "src/vett/svg.h"

#include "src/formati/formati.h"
#include "src/vett/preview.h"
#include "src/vett/vectorize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

namespace pelorin {
namespace {

geom::Anchor corner(double x, double y) {
    return {{x, y}, {x, y}, {x, y}, false};
}

trace::VectorDocument small_document() {
    trace::VectorDocument doc;
    doc.width = 20;
    doc.height = 10;

    trace::TraceShape square;
    square.color = {255, 8, 0};
    square.subpaths.push_back({{corner(1, 1), corner(11, 1), corner(11, 9), corner(1, 9)}, true});
    // A hole with a curved side and numbers that need shortening.
    geom::Subpath hole{{corner(3, 3), corner(7.005, 3), corner(12.345, 7.5)}, true};
    hole.anchors[1].out_handle = {8.125, 3.1};
    hole.anchors[2].in_handle = {-0.004, 1234.5};
    square.subpaths.push_back(hole);
    doc.shapes.push_back(square);

    trace::TraceShape empty;  // no subpath: no element
    empty.color = {1, 2, 3};
    doc.shapes.push_back(empty);

    trace::TraceShape line;
    line.kind = trace::ShapeKind::Stroke;
    line.stroke_width = 1.0;
    line.line_cap = trace::LineCap::Square;
    line.color = {0, 128, 255};
    line.subpaths.push_back({{corner(2, 8), corner(18, 8.375)}, false});
    doc.shapes.push_back(line);

    trace::TraceShape broken;  // geometry that is not finite is left out
    broken.color = {9, 9, 9};
    broken.subpaths.push_back(
        {{corner(0, 0), corner(std::numeric_limits<double>::quiet_NaN(), 1), corner(2, 2)}, true});
    doc.shapes.push_back(broken);
    return doc;
}

const char* const SMALL_SVG =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Pelorin - Quorvane -->\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\" width=\"20\" "
    "height=\"10\">\n"
    "<path d=\"M1,1 L11,1 L11,9 L1,9 L1,1 Z M3,3 L7,3 C8.13,3.1 0,1234.5 12.35,7.5 L3,3 Z\" "
    "fill=\"#ff0800\" fill-rule=\"evenodd\"/>\n"
    "<path d=\"M2,8 L18,8.38\" fill=\"none\" stroke=\"#0080ff\" stroke-width=\"1.00\" "
    "stroke-linecap=\"square\" stroke-linejoin=\"round\"/>\n"
    "</svg>\n";

TEST(Svg, SmallDocumentByteForByte) {
    EXPECT_EQ(write_svg(small_document(), 0.0), SMALL_SVG);
}

TEST(Svg, SizeAttributes) {
    struct Case {
        uint32_t w, h;
        double mm;
        const char* want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {640, 480, 0.0, "viewBox=\"0 0 640 480\" width=\"640\" height=\"480\">"},
        {640, 480, 100.0, "viewBox=\"0 0 640 480\" width=\"100.00mm\" height=\"75.00mm\">"},
        {640, 480, -3.0, "width=\"640\" height=\"480\">"},
        {640, 480, nan, "width=\"640\" height=\"480\">"},
        {640, 480, inf, "width=\"640\" height=\"480\">"},
        {0, 0, 100.0, "viewBox=\"0 0 0 0\" width=\"0\" height=\"0\">"},
        {8, 1, 1.0, "width=\"1.00mm\" height=\"0.13mm\">"},  // 0.125: tie away from zero
    };
    for (const Case& c : cases) {
        trace::VectorDocument doc;
        doc.width = c.w;
        doc.height = c.h;
        const std::string svg = write_svg(doc, c.mm);
        EXPECT_NE(svg.find(c.want), std::string::npos) << c.mm << "\n" << svg;
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
    }
}

TEST(Svg, Numbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.0", "12"},
        {"3.10", "3.1"},
        {"0.004", "0"},
        {"-0.004", "0"},
        {"7.005", "7"},
        {"12.345", "12.35"},
        {"1234.5", "1234.5"},
        {"", ""},
        {"-", "-"},
        {"1e-", "1e-"},
        {"2.5e2", "250"},
        {"-7", "-7"},
        // Exact ties (common after the 1/1024 quantisation) go away from zero.
        {"0.125", "0.13"},
        {"-0.125", "-0.13"},
        {"2.375", "2.38"},
        {"0.625", "0.63"},
        {"-0.005", "-0.01"},  // not a tie: the stored value lies just beyond it
    };
    for (const auto& [in, want] : cases) {
        std::string token = in;
        std::string out = "x";
        svg_number(token, out);
        EXPECT_EQ(out, std::string("x") + want) << in;
        EXPECT_TRUE(token.empty());
    }
}

std::string tool(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

// The document also reads as well-formed XML and renders.
TEST(Svg, ValidForOtherReaders) {
    const std::string xmllint = tool("xmllint");
    const std::string rsvg = tool("rsvg-convert");
    if (xmllint.empty() || rsvg.empty()) {
        GTEST_SKIP() << "xmllint or rsvg-convert missing";
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("pelorin-svg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto svg = dir / "small.svg";
    const auto png = dir / "small.png";
    std::ofstream(svg) << write_svg(small_document(), 25.4);
    EXPECT_EQ(std::system((xmllint + " --noout " + svg.string()).c_str()), 0);
    EXPECT_EQ(std::system((rsvg + " -w 40 -h 20 -o " + png.string() + " " + svg.string()).c_str()),
              0);
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    std::filesystem::remove_all(dir);
}

// A ring and a bar on white, with soft (anti-aliased) edges.
RgbaImage ring_and_bar() {
    RgbaImage img = RgbaImage::filled(96, 64, 255, 255, 255, 255);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 96; ++x) {
            const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32);
            const double ring = std::clamp(std::min(20.5 - d, d - 11.5), 0.0, 1.0);
            const double bar = (x >= 60 && x < 88 && y >= 10 && y < 54) ? 1.0 : 0.0;
            uint8_t* p = img.at(x, y);
            p[0] = static_cast<uint8_t>(std::lround(255 - ring * 235 - bar * 55));
            p[1] = static_cast<uint8_t>(std::lround(255 - ring * 215 - bar * 200));
            p[2] = static_cast<uint8_t>(std::lround(255 - ring * 55 - bar * 220));
        }
    }
    return img;
}

size_t differing_pixels(const RgbaImage& a, const RgbaImage& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 3; ++k) {
            d = std::max(d, std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])));
        }
        n += d > 64 ? 1 : 0;
    }
    return n;
}

// Traced, written and drawn again, the picture comes back: holes stay holes
// and edges stay where they were.
TEST(Svg, TracedPictureRendersLikeTheInput) {
    const RgbaImage input = ring_and_bar();
    VectorOptions o;
    apply_vector_preset(o, 1);
    o.noise = 4;
    Result<trace::VectorDocument> doc = vectorize_image(input, o);
    ASSERT_TRUE(doc.ok()) << doc.error();

    auto preview = render_vector_preview(doc.value(), 96, false);
    ASSERT_TRUE(preview);
    RgbaImage flat = *preview;  // onto white
    for (size_t i = 0; i < flat.pixels.size(); i += 4) {
        const int a = flat.pixels[i + 3];
        for (int k = 0; k < 3; ++k) {
            flat.pixels[i + k] =
                static_cast<uint8_t>((flat.pixels[i + k] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    EXPECT_LT(differing_pixels(flat, input), input.pixel_count() / 100);

    const std::string rsvg = tool("rsvg-convert");
    if (rsvg.empty()) {
        GTEST_SKIP() << "rsvg-convert missing";
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pelorin-svg-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.svg") << write_svg(doc.value(), 0.0);
    ASSERT_EQ(std::system((rsvg + " -b white -o " + (dir / "t.png").string() + " " +
                           (dir / "t.svg").string())
                              .c_str()),
              0);
    Result<RgbaImage> rendered = load_image_file(dir / "t.png");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(rendered.ok()) << rendered.error();
    ASSERT_EQ(rendered->width, 96u);
    ASSERT_EQ(rendered->height, 64u);
    EXPECT_LT(differing_pixels(rendered.value(), input), input.pixel_count() / 100);
}

}  // namespace
}  // namespace pelorin
