/*
 * Writes a VectorDocument as SVG text with one string per number: each coordinate is printed by
 * to_chars in fixed notation, parsed back by from_chars, rounded to two decimals with exact ties
 * going away from zero, and trimmed of trailing zeros and point. path_data turns the finite
 * subpaths of a shape into path elements through geom::append_subpath_elements and spells them as
 * M, L, Q, C and Z commands. reference_write_svg wraps these in an XML header, an svg element
 * sized in millimetres or in pixels, and one path element per fill or stroke shape.
 */
#pragma once

// The SVG writer as it was before it stopped making a string per number:
// the reference the faster writer must match byte for byte.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "geom/src/path.h"
#include "trace/src/params/records.h"

namespace pelorin::reference {

// Declared ahead because append_number calls reference_svg_number before its definition.
inline void reference_svg_number(std::string& token, std::string& out);
inline std::string reference_two_decimals(double value);

inline bool finite(const geom::Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// One NaN or infinite point or handle drops the whole subpath, so no "nan" or "inf" text reaches
// the path data.
inline bool subpath_finite(const geom::Subpath& s) {
    for (const geom::Anchor& a : s.anchors) {
        if (!finite(a.point) || !finite(a.in_handle) || !finite(a.out_handle)) {
            return false;
        }
    }
    return true;
}

// If to_chars fails the token is empty, and reference_svg_number then writes nothing for this
// number.
inline void append_number(double v, std::string& out) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string token(buf, res.ec == std::errc{} ? res.ptr : buf);
    reference_svg_number(token, out);
}

inline void append_point(const geom::Point& p, std::string& out) {
    append_number(p.x, out);
    out += ',';
    append_number(p.y, out);
}

// All elements are gathered first and then joined by single spaces, so the data has no leading or
// trailing space; a shape whose subpaths are all non-finite yields an empty string.
inline std::string path_data(const trace::TraceShape& shape) {
    std::vector<geom::PathElement> elements;
    for (const geom::Subpath& s : shape.subpaths) {
        if (subpath_finite(s)) {
            geom::append_subpath_elements(s, elements);
        }
    }
    std::string d;
    for (const geom::PathElement& e : elements) {
        if (!d.empty()) {
            d += ' ';
        }
        switch (e.kind) {
            case geom::PathElement::Kind::MoveTo:
                d += 'M';
                append_point(e.p[0], d);
                break;
            case geom::PathElement::Kind::LineTo:
                d += 'L';
                append_point(e.p[0], d);
                break;
            case geom::PathElement::Kind::Quadratic:
                d += 'Q';
                append_point(e.p[0], d);
                d += ' ';
                append_point(e.p[1], d);
                break;
            case geom::PathElement::Kind::Cubic:
                d += 'C';
                append_point(e.p[0], d);
                d += ' ';
                append_point(e.p[1], d);
                d += ' ';
                append_point(e.p[2], d);
                break;
            case geom::PathElement::Kind::Close:
                d += 'Z';
                break;
        }
    }
    return d;
}

// Eight bytes hold '#', six hex digits and the terminator; for example {255, 8, 0} gives
// "#ff0800".
inline std::string colour_text(const trace::Rgb& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
    return buf;
}

// Rounds to two decimals and gives the digits, keeping trailing zeros: 1.0 gives "1.00".
inline std::string reference_two_decimals(double value) {
    char buf[512];  // enough for any finite double in fixed notation
    // Ties at two decimals are exactly the values whose eighth is odd
    // (0.125, 0.375, …): printf would round those to even.
    const double eighths = value * 8.0;
    const bool tie = std::isfinite(value) && std::floor(eighths) == eighths &&
                     std::fmod(std::fabs(eighths), 2.0) == 1.0;
    if (!tie) {
        std::snprintf(buf, sizeof buf, "%.2f", value);
        return buf;
    }
    // For a tie such as -0.125, "%.3f" gives "-0.125", pop_back drops the 5 to leave "-0.12", and
    // the loop below raises it to "-0.13", so the magnitude grows and the tie goes away from zero.
    std::snprintf(buf, sizeof buf, "%.3f", value);  // exact: ends in 5
    std::string s(buf);
    s.pop_back();
    // Add one unit in the last place of the magnitude, carrying left.
    size_t i = s.size();
    // Walks from the last digit, skips the point, turns each 9 into 0 and carries; if the carry
    // reaches a minus sign, a 1 goes right after it, and if it runs off the front, a 1 goes in
    // front.
    while (i > 0) {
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

// Consumes the token in every case and appends its rewritten form to out; text that is not wholly
// a finite number, such as "-" or "1e-" (from_chars stops after the 1), is copied as it stands.
inline void reference_svg_number(std::string& token, std::string& out) {
    if (token.empty()) {
        return;
    }
    double v = 0.0;
    auto res = std::from_chars(token.data(), token.data() + token.size(), v);
    if (res.ec != std::errc{} || res.ptr != token.data() + token.size() || !std::isfinite(v)) {
        out += token;
        token.clear();
        return;
    }
    std::string s = reference_two_decimals(v);
    // Zeros are trimmed only back to the point, which "%.2f" always writes, so whole numbers keep
    // their own zeros: "250.00" becomes "250." and then "250".
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    while (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    // Small negatives such as -0.004 come out as "-0.00" and trim to "-0", which is written as
    // "0".
    if (s.empty() || s == "-0") {
        s = "0";
    }
    out += s;
    token.clear();
}

// Writes the millimetre size only when width_mm is positive and finite, the width is nonzero and
// the derived height is finite; otherwise it falls back to pixel sizes. For example 640 by 480 at
// 100 mm gives "100.00mm" and "75.00mm", with the millimetre values not trimmed. Stroke shapes
// with a non-finite width and shapes with empty path data get no element. Fills use evenodd so
// that inner subpaths cut holes.
inline std::string reference_write_svg(const trace::VectorDocument& document, double width_mm) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<!-- Pelorin - Quorvane -->\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
    out += std::to_string(document.width) + " " + std::to_string(document.height) + "\"";
    const double height_mm =
        document.width > 0 ? width_mm * double(document.height) / double(document.width) : 0.0;
    if (width_mm > 0.0 && std::isfinite(width_mm) && document.width > 0 &&
        std::isfinite(height_mm)) {
        out += " width=\"" + reference_two_decimals(width_mm) + "mm\" height=\"" +
               reference_two_decimals(height_mm) + "mm\"";
    } else {
        out += " width=\"" + std::to_string(document.width) + "\" height=\"" +
               std::to_string(document.height) + "\"";
    }
    out += ">\n";
    for (const trace::TraceShape& shape : document.shapes) {
        if (shape.kind == trace::ShapeKind::Stroke && !std::isfinite(shape.stroke_width)) {
            continue;
        }
        const std::string d = path_data(shape);
        if (d.empty()) {
            continue;
        }
        if (shape.kind == trace::ShapeKind::Fill) {
            out += "<path d=\"" + d + "\" fill=\"" + colour_text(shape.color) +
                   "\" fill-rule=\"evenodd\"/>\n";
        } else {
            out += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour_text(shape.color) +
                   "\" stroke-width=\"" + reference_two_decimals(shape.stroke_width) +
                   "\" stroke-linecap=\"" +
                   (shape.line_cap == trace::LineCap::Square ? "square" : "round") +
                   "\" stroke-linejoin=\"round\"/>\n";
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace pelorin::reference
