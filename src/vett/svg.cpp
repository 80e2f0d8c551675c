/*
 * Writes a vectorised document as SVG text, with numbers of at most two decimals. write_svg writes
 * the root element with a millimetre or pixel size, then one path per shape. append_path_data
 * turns each shape's finite subpaths into commands through write_svg_number, and fill or stroke
 * attributes follow. Rounding is done on the exact binary value, with ties away from zero.
 * write_svg_number uses integer arithmetic and falls back to two_decimals' text route for huge or
 * non-finite values.
 */
#include "src/vett/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "geom/src/large_pages.h"
#include "geom/src/path.h"

namespace pelorin {

namespace {

bool finite(const geom::Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// A subpath with any non-finite point or handle is dropped whole; the shape's other subpaths
// remain.
bool subpath_finite(const geom::Subpath& s) {
    for (const geom::Anchor& a : s.anchors) {
        if (!finite(a.point) || !finite(a.in_handle) || !finite(a.out_handle)) {
            return false;
        }
    }
    return true;
}

// Appends p as "x,y".
char* write_point(const geom::Point& p, char* at) {
    at = write_svg_number(p.x, at);
    *at++ = ',';
    return write_svg_number(p.y, at);
}

// The path data of every finite subpath of the shape; false when it has none.
bool append_path_data(const trace::TraceShape& shape, std::vector<geom::PathElement>& elements,
                      std::string& out) {
    elements.clear();
    for (const geom::Subpath& s : shape.subpaths) {
        if (subpath_finite(s)) {
            geom::append_subpath_elements(s, elements);
        }
    }
    if (elements.empty()) {
        return false;
    }
    // One element at a time through a stack buffer: six numbers, three spaces
    // and a letter at most.
    char buf[6 * SVG_NUMBER_MAX + 8];
    bool first = true;
    for (const geom::PathElement& e : elements) {
        char* at = buf;
        if (!first) {
            *at++ = ' ';
        }
        first = false;
        switch (e.kind) {
            case geom::PathElement::Kind::MoveTo:
                *at++ = 'M';
                at = write_point(e.p[0], at);
                break;
            case geom::PathElement::Kind::LineTo:
                *at++ = 'L';
                at = write_point(e.p[0], at);
                break;
            case geom::PathElement::Kind::Quadratic:
                *at++ = 'Q';
                at = write_point(e.p[0], at);
                *at++ = ' ';
                at = write_point(e.p[1], at);
                break;
            case geom::PathElement::Kind::Cubic:
                *at++ = 'C';
                at = write_point(e.p[0], at);
                *at++ = ' ';
                at = write_point(e.p[1], at);
                *at++ = ' ';
                at = write_point(e.p[2], at);
                break;
            case geom::PathElement::Kind::Close:
                *at++ = 'Z';
                break;
        }
        out.append(buf, size_t(at - buf));
    }
    return true;
}

void append_colour(const trace::Rgb& c, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    // Two lowercase hex digits per channel: {200, 10, 10} becomes #c80a0a.
    const char text[7] = {'#',
                          HEX[c[0] >> 4],
                          HEX[c[0] & 15],
                          HEX[c[1] >> 4],
                          HEX[c[1] & 15],
                          HEX[c[2] >> 4],
                          HEX[c[2] & 15]};
    out.append(text, 7);
}

// Slow but exact: the rounding of two_decimals, then the shortening.
char* write_shortened(double v, char* at) {
    // Zeros go first and then the point, which shields the zeros before it:
    // "100000000000000000000.00" becomes "100000000000000000000".
    std::string s = two_decimals(v);
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    while (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    if (s.empty() || s == "-0") {
        s = "0";
    }
    return std::copy(s.begin(), s.end(), at);
}

}  // namespace

std::string two_decimals(double value) {
    char buf[512];  // enough for any finite double in fixed notation
    // Ties at two decimals are exactly the values whose eighth is odd
    // (0.125, 0.375, …): printf would round those to even.
    const double eighths = value * 8.0;
    // A tie is (2m + 1) / 200, which is exact in binary only when 25 divides 2m + 1, that is, for
    // an odd number of eighths; isfinite keeps infinities out.
    const bool tie = std::isfinite(value) && std::floor(eighths) == eighths &&
                     std::fmod(std::fabs(eighths), 2.0) == 1.0;
    if (!tie) {
        std::snprintf(buf, sizeof buf, "%.2f", value);
        return buf;
    }
    // For example, 0.375 prints "0.375", loses the 5 and becomes "0.38" below; -0.125 becomes
    // "-0.13", away from zero.
    std::snprintf(buf, sizeof buf, "%.3f", value);  // exact: ends in 5
    std::string s(buf);
    s.pop_back();
    // Add one unit in the last place of the magnitude, carrying left.
    size_t i = s.size();
    while (i > 0) {
        // A 9 becomes 0 and carries left past the point; reaching the sign inserts 1 after it, and
        // running off the front prepends 1.
        --i;
        if (s[i] == '.') {
            continue;
        }
        if (s[i] == '-') {
            s.insert(i + 1, "1");
            return s;
        }
        if (s[i] == '9') {
            s[i] = '0';
            continue;
        }
        s[i] = static_cast<char>(s[i] + 1);
        return s;
    }
    return "1" + s;
}

void svg_number(std::string& token, std::string& out) {
    if (token.empty()) {
        return;
    }
    double v = 0.0;
    auto res = std::from_chars(token.data(), token.data() + token.size(), v);
    // Only a whole token that parses as one finite number is rewritten.
    if (res.ec != std::errc{} || res.ptr != token.data() + token.size() || !std::isfinite(v)) {
        out += token;
        token.clear();
        return;
    }
    char buf[SVG_NUMBER_MAX];
    out.append(buf, size_t(write_svg_number(v, buf) - buf));
    token.clear();
}

char* write_svg_number(double value, char* at) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    // These are the sign, biased exponent and 52 stored bits of the double; normal numbers regain
    // their implicit leading 1.
    const auto biased = int((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
    }
    // 1075 is the bias 1023 plus 52, and subnormals use exponent 1. For 1.5: biased 1023, mantissa
    // 3 × 2^51, shift 52.
    const int shift = 1075 - std::max(biased, 1);  // |value| = mantissa / 2^shift
    // shift ≤ 0 means a whole number of at least 2^52, with no fraction to round.
    if (biased == 0x7ff || shift <= 0) {
        return write_shortened(value, at);  // not finite, or 2^52 and above
    }
    // Hundredths, rounded on the exact binary value, ties away from zero:
    // mantissa × 100 < 2^60, so nothing overflows.
    const uint64_t scaled = mantissa * 100;
    uint64_t q = 0;
    // With shift ≥ 64 the value is below 2^-11, under 0.05 hundredths, so q stays 0.
    if (shift < 64) {
        q = scaled >> shift;
        const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        // Half a unit or more rounds up in magnitude, since the sign is added separately: 0.125
        // gives 12.5 hundredths, so q = 13 and the text is "0.13".
        q += rest >= (uint64_t{1} << (shift - 1)) ? 1 : 0;
    }
    // Anything that rounds to zero, -0 and -0.004 included, is written as "0" without a sign.
    if (q == 0) {
        *at++ = '0';
        return at;
    }
    if (negative) {
        *at++ = '-';
    }
    uint64_t whole = q / 100;
    const auto cents = unsigned(q % 100);
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0) {
        *at++ = digits[--n];
    }
    // q = 150 writes "1.5" and q = 105 writes "1.05".
    if (cents != 0) {
        *at++ = '.';
        *at++ = char('0' + cents / 10);
        if (cents % 10 != 0) {
            *at++ = char('0' + cents % 10);
        }
    }
    return at;
}

std::string write_svg(const trace::VectorDocument& document, double width_mm) {
    // Room for the usual size up front (pages are only touched when written),
    // so the text is not copied again and again as it grows.
    size_t anchors = 0;
    for (const trace::TraceShape& shape : document.shapes) {
        for (const geom::Subpath& s : shape.subpaths) {
            anchors += s.anchors.size();
        }
    }
    std::string out;
    out.reserve(512 + document.shapes.size() * 160 + anchors * 64);
    geom::advise_large_pages(out.data(), out.capacity());
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!-- Pelorin - Quorvane -->\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    out += std::to_string(document.width) + " " + std::to_string(document.height) + "\"";
    // A 400 × 300 document at 100 mm is sized 100 mm by 75 mm.
    const double height_mm =
        document.width > 0 ? width_mm * double(document.height) / double(document.width) : 0.0;
    if (width_mm > 0.0 && std::isfinite(width_mm) && document.width > 0 &&
        std::isfinite(height_mm)) {
        out += " width=\"" + two_decimals(width_mm) + "mm\" height=\"" + two_decimals(height_mm) +
               "mm\"";
    } else {
        out += " width=\"" + std::to_string(document.width) + "\" height=\"" +
               std::to_string(document.height) + "\"";
    }
    out += ">\n";
    std::vector<geom::PathElement> elements;
    for (const trace::TraceShape& shape : document.shapes) {
        // A non-finite stroke width could not be written as a number, so the shape is skipped.
        if (shape.kind == trace::ShapeKind::Stroke && !std::isfinite(shape.stroke_width)) {
            continue;
        }
        const size_t start = out.size();
        out += "<path d=\"";
        if (!append_path_data(shape, elements, out)) {
            // Removes the opening this shape already wrote when it has no finite subpath.
            out.resize(start);
            continue;
        }
        if (shape.kind == trace::ShapeKind::Fill) {
            out += "\" fill=\"";
            append_colour(shape.color, out);
            out += "\" fill-rule=\"evenodd\"/>\n";
        } else {
            out += "\" fill=\"none\" stroke=\"";
            append_colour(shape.color, out);
            out += "\" stroke-width=\"" + two_decimals(shape.stroke_width) +
                   "\" stroke-linecap=\"" +
                   (shape.line_cap == trace::LineCap::Square ? "square" : "round") +
                   "\" stroke-linejoin=\"round\"/>\n";
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace pelorin
