#include "src/vett/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace pelorin
