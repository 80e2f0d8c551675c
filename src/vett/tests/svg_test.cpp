/*
 * Tests the SVG writer in svg.h: a hand-built document must come out byte for byte as SMALL_SVG,
 * and the size attributes and number formatting are checked case by case. Tens of thousands of
 * numbers and a randomly built document are compared with the functions in svg_reference.h. Other
 * tests pass the output to xmllint and rsvg-convert, and trace a drawn picture and count the
 * pixels that differ once it is rendered again. Tests that need those tools are skipped when the
 * tools are absent.
 */
#include "src/vett/svg.h"

#include "src/formati/formati.h"
#include "src/vett/preview.h"
#include "src/vett/tests/svg_reference.h"
#include "src/vett/vectorize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include <unistd.h>

namespace pelorin {
namespace {

// Both handles sit on the point; SMALL_SVG shows segments between such anchors written as straight
// L commands.
geom::Anchor corner(double x, double y) {
    return {{x, y}, {x, y}, {x, y}, false};
}

// Each shape tests one rule: a square with a hole written with evenodd, a shape without subpaths
// that yields no element, a square-capped stroke, and a shape whose NaN drops it from the output.
trace::VectorDocument small_document() {
    trace::VectorDocument doc;
    doc.width = 20;
    doc.height = 10;

    trace::TraceShape square;
    square.color = {255, 8, 0};
    square.subpaths.push_back({{corner(1, 1), corner(11, 1), corner(11, 9), corner(1, 9)}, true});
    // A hole with a curved side and numbers that need shortening.
    geom::Subpath hole{{corner(3, 3), corner(7.005, 3), corner(12.345, 7.5)}, true};
    // These handles make the segment from anchor 1 to anchor 2 a cubic, "C8.13,3.1 0,1234.5
    // 12.35,7.5": 8.125 is an exact tie rounded away from zero, and -0.004 becomes 0 with no sign.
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
    // An open subpath gets neither Z nor a line back to its start; 8.375 is a tie and becomes
    // 8.38, while the stroke width keeps two decimals as "1.00".
    line.subpaths.push_back({{corner(2, 8), corner(18, 8.375)}, false});
    doc.shapes.push_back(line);

    trace::TraceShape broken;  // geometry that is not finite is left out
    broken.color = {9, 9, 9};
    broken.subpaths.push_back(
        {{corner(0, 0), corner(std::numeric_limits<double>::quiet_NaN(), 1), corner(2, 2)}, true});
    doc.shapes.push_back(broken);
    return doc;
}

// Closed subpaths end with a line back to their first point before Z ("L1,1 Z"); with width_mm 0
// the size falls back to pixels.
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
    // A negative, NaN or infinite millimetre width falls back to pixel sizes, and so does a
    // zero-width document even at 100 mm; for 8 by 1 at 1 mm the height is 0.125, a tie, so it
    // becomes 0.13mm.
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
        // No case may leak "nan" or "inf" text anywhere in the document.
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
    }
}

// svg_number rewrites a token in place of the reference pipeline: 12.0 loses its zeros, 0.004 and
// -0.004 both become "0", and 2.5e2 becomes "250".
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
        // The leading "x" shows that svg_number appends to out rather than replacing it.
        std::string out = "x";
        svg_number(token, out);
        EXPECT_EQ(out, std::string("x") + want) << in;
        EXPECT_TRUE(token.empty());
    }
}

// Every number the writer meets is written as the old writer (a string per
// number through to_chars, from_chars and printf) wrote it.
TEST(Svg, NumbersMatchTheReferenceWriter) {
    // Covers the hard cases: signed zero, exact ties, neighbours just either side of 0.005, values
    // where rounding up carries through nines, subnormals, values near 2^52 and 2^53 where the
    // fraction disappears, and magnitudes whose fixed form runs to hundreds of digits.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.005,
                                  -0.005,
                                  0.015,
                                  0.125,
                                  -0.125,
                                  0.375,
                                  0.625,
                                  0.875,
                                  -2.875,
                                  0.0049999999999999,
                                  0.00500000000000001,
                                  7.005,
                                  12.345,
                                  99.995,
                                  -99.995,
                                  999999.995,
                                  0.1 + 0.2,
                                  1e-300,
                                  -1e-300,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  4503599627370495.5,   // just below 2^52
                                  4503599627370496.0,   // 2^52
                                  9007199254740993.0,   // above 2^53
                                  -123456789012345.67,  // hundredths overflow 2^53
                                  1e15,
                                  1e22,
                                  -1e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest()};
    // Quantised to 1/1024 and in between, as the tracer's coordinates are.
    for (int i = -3000; i <= 3000; ++i) {
        // Multiples of 1/200 end in 5 at the third decimal but are not exact in binary; nextafter
        // tests the rounding decision on the doubles right beside them.
        values.push_back(i / 1024.0);
        values.push_back(i / 1000.0);
        values.push_back(i / 200.0);
        values.push_back(std::nextafter(i / 200.0, 1e9));
        values.push_back(std::nextafter(i / 200.0, -1e9));
    }
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> coordinate(-40000.0, 40000.0);
    std::uniform_int_distribution<uint64_t> any_bits;
    // A fixed seed makes any failure repeat; raw bit patterns reach every exponent, and non-finite
    // ones are dropped because the writer never meets them.
    for (int i = 0; i < 50000; ++i) {
        values.push_back(coordinate(rng));
        double v = 0.0;
        const uint64_t bits = any_bits(rng);
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) {
            values.push_back(v);
        }
    }
    for (double v : values) {
        std::string want;
        reference::append_number(v, want);
        char buf[SVG_NUMBER_MAX];
        const std::string got(buf, write_svg_number(v, buf));
        // ASSERT stops at the first mismatch, and std::hexfloat prints the exact double that
        // failed.
        ASSERT_EQ(got, want) << std::hexfloat << v;
        // The token form takes the same road.
        std::string token = want;
        std::string out;
        svg_number(token, out);
        ASSERT_EQ(out, want) << std::hexfloat << v;
    }
}

// Whole documents: the same bytes as the reference writer.
TEST(Svg, DocumentsMatchTheReferenceWriter) {
    // Starts from small_document, so the empty and NaN shapes stay in, then adds 300 random
    // shapes: every fifth is a stroke, stroke widths run from -0.5 to 30, some subpaths are open,
    // and handles rounded to 1/1024 or 1/8 hit exact ties.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-50.0, 3000.0);
    std::uniform_int_distribution<int> byte(0, 255);
    trace::VectorDocument doc = small_document();
    doc.width = 3000;
    doc.height = 2000;
    for (int k = 0; k < 300; ++k) {
        trace::TraceShape shape;
        shape.kind = k % 5 == 0 ? trace::ShapeKind::Stroke : trace::ShapeKind::Fill;
        shape.stroke_width = u(rng) / 100.0;
        shape.line_cap = k % 2 ? trace::LineCap::Square : trace::LineCap::Round;
        shape.color = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        for (int s = 0; s < 1 + k % 3; ++s) {
            geom::Subpath sub;
            sub.closed = (k + s) % 4 != 0;
            for (int a = 0; a < 2 + (k * 7 + s) % 40; ++a) {
                geom::Anchor anchor = corner(u(rng), u(rng));
                if ((a + k) % 3 != 0) {  // curved: handles off the point
                    anchor.in_handle = {u(rng), std::round(u(rng) * 1024.0) / 1024.0};
                    anchor.out_handle = {std::round(u(rng) * 8.0) / 8.0, u(rng)};
                }
                sub.anchors.push_back(anchor);
            }
            shape.subpaths.push_back(sub);
        }
        doc.shapes.push_back(shape);
    }
    // Zero gives pixel sizes; at 3000 by 2000, 210 mm gives a height of 140.00mm, and 33.125 is
    // itself a tie that becomes 33.13mm.
    for (double mm : {0.0, 210.0, 33.125}) {
        const std::string got = write_svg(doc, mm);
        const std::string want = reference::reference_write_svg(doc, mm);
        // The first differing byte is reported with up to 40 bytes of context before it, from both
        // outputs.
        const size_t at = size_t(
            std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
        EXPECT_TRUE(got == want) << mm << ": first difference at byte " << at << ": "
                                 << got.substr(at > 40 ? at - 40 : 0, 80) << "\nwanted "
                                 << want.substr(at > 40 ? at - 40 : 0, 80);
    }
}

// Looks only in /usr/bin and /usr/local/bin, not along PATH, and returns an empty string when the
// tool is in neither.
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
    // At 25.4 mm across, the 20 by 10 document is written as 25.40mm by 12.70mm; std::system
    // returning 0 means the command exited with status 0.
    std::ofstream(svg) << write_svg(small_document(), 25.4);
    EXPECT_EQ(std::system((xmllint + " --noout " + svg.string()).c_str()), 0);
    EXPECT_EQ(std::system((rsvg + " -w 40 -h 20 -o " + png.string() + " " + svg.string()).c_str()),
              0);
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    std::filesystem::remove_all(dir);
}

// A ring and a bar on white, with soft (anti-aliased) edges.
RgbaImage ring_and_bar() {
    // Ring coverage is min(20.5 - d, d - 11.5) clamped to [0, 1]: full between radii 12.5 and
    // 19.5, fading over one pixel at each edge, and zero inside, which leaves a white hole. At d =
    // 20 it is 0.5. The ring reaches x = 52.5 at most, so it never overlaps the bar at x 60 to 87,
    // and no channel drops below zero.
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

// Counts pixels where any colour channel differs by more than 64, ignoring alpha; it reads b at
// a's indices, so b must hold at least as many pixels as a.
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

    // The preview may be transparent, so it is blended onto white below before it is compared with
    // the opaque input.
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
    // Fewer than 1 % of the 6144 pixels, that is at most 61, may differ.
    EXPECT_LT(differing_pixels(flat, input), input.pixel_count() / 100);

    const std::string rsvg = tool("rsvg-convert");
    if (rsvg.empty()) {
        GTEST_SKIP() << "rsvg-convert missing";
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pelorin-svg-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "t.svg") << write_svg(doc.value(), 0.0);
    // With width_mm 0 the SVG asks for 96 by 64 pixels, so rsvg-convert needs no size option; -b
    // white matches the opaque input, and the size checks below confirm this.
    ASSERT_EQ(std::system((rsvg + " -b white -o " + (dir / "t.png").string() + " " +
                           (dir / "t.svg").string())
                              .c_str()),
              0);
    Result<RgbaImage> rendered = load_image_file(dir / "t.png");
    // The directory is removed before the assertions, so a failing check still leaves no files
    // behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(rendered.ok()) << rendered.error();
    ASSERT_EQ(rendered->width, 96u);
    ASSERT_EQ(rendered->height, 64u);
    EXPECT_LT(differing_pixels(rendered.value(), input), input.pixel_count() / 100);
}

}  // namespace
}  // namespace pelorin
