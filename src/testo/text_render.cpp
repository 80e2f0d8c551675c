/*
 * Renders text in one FreeType face into a straight-alpha RGBA image trimmed to its ink.
 * render_text_image splits the text into lines and measures each one from unscaled advances and
 * kerning times k, where k is pixels per font unit. It sizes a canvas with margins, then walks the
 * same layout twice through one lambda. The first walk collects the union of the clipped glyph
 * boxes. The second rasterises each glyph into an image covering only that union. place_glyph must
 * come right before rasterize_placed for the same glyph, because the rasteriser reads and rewrites
 * the outline left in the face's glyph slot.
 */
#include "src/testo/text_render.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "src/base/text_utf8.h"
#include "src/ops/geometry.h"
#include "src/testo/face_parts.h"

#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

namespace pelorin {

namespace {

// Saturating float to unsigned 32-bit.
uint32_t to_u32(double v) {
    // The negated test also catches NaN, so NaN, zero and negatives all give 0 instead of an
    // undefined cast.
    if (!(v > 0.0)) {
        return 0;
    }
    // Everything from the 32-bit maximum up saturates; 5e9, for example, gives 4294967295.
    if (v >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(v);
}

// NaN gives 0 and other values are clamped to ±limit before the cast, so the cast cannot overflow
// for the limits used here (1e12 and 1e9).
int64_t to_i64_clamped(double v, double limit) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int64_t>(std::clamp(v, -limit, limit));
}

float glyph_advance(FT_Face face, uint32_t glyph) {
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE yields font units, which callers multiply by k; a failing glyph counts as
    // zero advance in both measuring and layout, so the two agree.
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) {
        return 0.0f;
    }
    return static_cast<float>(advance);
}

float pair_kerning(FT_Face face, uint32_t left, uint32_t right) {
    // Without kerning data, or when the lookup fails, a pair adds nothing.
    if (!FT_HAS_KERNING(face)) {
        return 0.0f;
    }
    FT_Vector delta{};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &delta) != 0) {
        return 0.0f;
    }
    return static_cast<float>(delta.x);
}

// One glyph's outline scaled by k, turned y-down and moved to the pen, in
// pixels of the laid-out picture, with its pixel box (floor of the minimum
// corner to ceiling of the maximum) cut to the picture. The glyph stays
// loaded in the face's slot for rasterising.
struct PlacedGlyph {
    // One entry per outline point, in the slot's point order; rasterize_placed writes them back
    // index by index.
    std::vector<float> xs, ys;
    // A half-open box [x0,x1) × [y0,y1) in canvas pixels, cut to 0..width and 0..height.
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::optional<PlacedGlyph> place_glyph(FT_Face face, uint32_t glyph, float k, float pen_x,
                                       float baseline_y, uint32_t width, uint32_t height) {
    // Points stay in font units so that k alone scales them; FT_LOAD_NO_BITMAP asks for an outline
    // rather than an embedded bitmap.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
        0) {
        return std::nullopt;
    }
    const FT_GlyphSlot slot = face->glyph;
    // Bitmap glyphs and glyphs with no outline, such as a space, are not placed; the caller still
    // advances the pen for them.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0 ||
        slot->outline.n_contours <= 0) {
        return std::nullopt;
    }
    const FT_Outline& outline = slot->outline;
    const auto n = static_cast<size_t>(outline.n_points);
    PlacedGlyph placed;
    placed.xs.resize(n);
    placed.ys.resize(n);
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    for (size_t i = 0; i < n; ++i) {
        const float x = pen_x + static_cast<float>(outline.points[i].x) * k;
        // Font y grows upward, so subtracting from the baseline turns it y-down: with k=0.05,
        // point y=700 and baseline 60, y becomes 25.
        const float y = baseline_y - static_cast<float>(outline.points[i].y) * k;
        placed.xs[i] = x;
        placed.ys[i] = y;
        if (i == 0) {
            min_x = max_x = x;
            min_y = max_y = y;
        } else {
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    // Cut to the picture: a hostile outline may reach far beyond it.
    const double limit = 1e12;
    // With min_x = -3.2 the floor is -4 and the cut gives 0; a huge max_x is clamped to 1e12 and
    // then to width.
    placed.x0 = std::max<int64_t>(to_i64_clamped(std::floor(min_x), limit), 0);
    placed.y0 = std::max<int64_t>(to_i64_clamped(std::floor(min_y), limit), 0);
    placed.x1 = std::min<int64_t>(to_i64_clamped(std::ceil(max_x), limit), width);
    placed.y1 = std::min<int64_t>(to_i64_clamped(std::ceil(max_y), limit), height);
    // A glyph lying wholly outside the canvas is dropped here, so it joins neither the union nor
    // the drawing.
    if (placed.x1 <= placed.x0 || placed.y1 <= placed.y0) {
        return std::nullopt;
    }
    return placed;
}

// Coverage of the glyph loaded by place_glyph over its box.
std::optional<GlyphCoverage> rasterize_placed(FT_Library library, FT_Face face,
                                              const PlacedGlyph& placed) {
    // This overwrites the slot's outline points in place, so the slot must still hold the glyph
    // just loaded by place_glyph.
    FT_Outline& outline = face->glyph->outline;
    GlyphCoverage out;
    out.x = placed.x0;
    out.y = placed.y0;
    out.width = static_cast<uint32_t>(placed.x1 - placed.x0);
    out.height = static_cast<uint32_t>(placed.y1 - placed.y0);
    // The rasteriser works y-up in 1/64 pixels from the bitmap's lower left.
    const double limit = 1e9;
    for (size_t i = 0; i < placed.xs.size(); ++i) {
        // x is measured from the box's left edge in 1/64 pixel: x=12.3 with x0=12 gives
        // round(19.2)=19.
        outline.points[i].x = to_i64_clamped(
            std::round((static_cast<double>(placed.xs[i]) - placed.x0) * 64.0), limit);
        // y is flipped back up as the distance above the box's bottom: y1=40 and y=30.5 give 608.
        outline.points[i].y = to_i64_clamped(
            std::round((static_cast<double>(placed.y1) - placed.ys[i]) * 64.0), limit);
    }
    // Clearing the flag makes the rasteriser fill by nonzero winding.
    outline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;

    // One byte per pixel; pitch equals width, so the rows are packed, and a positive pitch puts
    // the top row first.
    std::vector<uint8_t> gray(static_cast<size_t>(out.width) * out.height, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = out.height;
    bitmap.width = out.width;
    bitmap.pitch = static_cast<int>(out.width);
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(library, &outline, &bitmap) != 0) {
        return std::nullopt;
    }
    out.coverage.resize(gray.size());
    for (size_t i = 0; i < gray.size(); ++i) {
        // Gray values 0..255 become coverage 0..1.
        out.coverage[i] = static_cast<float>(gray[i]) / 255.0f;
    }
    return out;
}

// The smallest rectangle holding every pixel with alpha above 8.
struct InkBounds {
    uint32_t x0, y0, x1, y1;
};
// Rows are visited top-down, so the first hit fixes y0 and later hits only widen x0 and x1 and
// push y1 down.
std::optional<InkBounds> ink_bounds(const RgbaImage& image) {
    std::optional<InkBounds> b;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.at(0, y);
        for (uint32_t x = 0; x < image.width; ++x) {
            // This reads the alpha byte of each 4-byte pixel; faint pixels with alpha 8 or less
            // fall outside the box.
            if (row[4 * size_t{x} + 3] > 8) {
                if (!b) {
                    b = InkBounds{x, y, x + 1, y + 1};
                } else {
                    b->x0 = std::min(b->x0, x);
                    b->x1 = std::max(b->x1, x + 1);
                    b->y1 = y + 1;
                }
            }
        }
    }
    return b;
}

bool only_white_space(std::string_view text) {
    // Empty text counts as white space and yields true.
    for (char32_t c : decode_utf8(text)) {
        if (!is_unicode_white_space(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// For example, "a\r\nb\n" gives "a" and "b", "\n" gives one empty line and "" gives none; a final
// "\r" with no newline after it is kept.
std::vector<std::string> split_text_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(from));
            break;
        }
        std::string_view line = text.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        from = nl + 1;
    }
    return lines;
}

std::vector<float> measure_text_lines(const std::vector<std::string>& lines, const LoadedFace& face,
                                      float k) {
    std::vector<float> widths;
    widths.reserve(lines.size());
    FT_Face ft = face.parts->face.get();
    const std::vector<int>& maps = face.parts->unicode_maps;
    // This uses the same step order as lay_out (kerning from the second glyph, then the advance),
    // so the alignment offsets match the drawn lines.
    for (const std::string& line : lines) {
        float width = 0.0f;
        bool first = true;
        uint32_t previous = 0;
        for (char32_t c : decode_utf8(line)) {
            const uint32_t glyph = glyph_for(ft, maps, c);
            if (!first) {
                width += pair_kerning(ft, previous, glyph) * k;
            }
            width += glyph_advance(ft, glyph) * k;
            previous = glyph;
            first = false;
        }
        widths.push_back(width);
    }
    return widths;
}

void draw_glyph(const GlyphCoverage& glyph, RgbaImage& target, Rgba8 color) {
    // A mismatched coverage size would read past the vector, so such a glyph is skipped.
    if (glyph.coverage.size() != static_cast<size_t>(glyph.width) * glyph.height) {
        return;
    }
    for (uint32_t y = 0; y < glyph.height; ++y) {
        const int64_t ty = glyph.y + y;
        if (ty < 0 || ty >= target.height) {
            continue;
        }
        for (uint32_t x = 0; x < glyph.width; ++x) {
            const int64_t tx = glyph.x + x;
            if (tx < 0 || tx >= target.width) {
                continue;
            }
            const float c = glyph.coverage[static_cast<size_t>(y) * glyph.width + x];
            // Colour alpha times coverage, truncated: alpha 200 at coverage 0.5 gives 100.
            const float a = std::clamp(static_cast<float>(color[3]) * c, 0.0f, 255.0f);
            const auto alpha = static_cast<uint8_t>(a);
            uint8_t* px = target.at(static_cast<uint32_t>(tx), static_cast<uint32_t>(ty));
            // The pixel takes the maximum rather than a blend: the stronger ink wins and brings
            // its colour with it.
            if (px[3] < alpha) {
                px[0] = color[0];
                px[1] = color[1];
                px[2] = color[2];
                px[3] = alpha;
            }
        }
    }
}

Result<std::optional<RgbaImage>> render_text_image(const LoadedFace& face, std::string_view text,
                                                   Rgba8 color, uint8_t alignment, float size) {
    using TextImage = Result<std::optional<RgbaImage>>;
    // A face that never loaded gives none rather than a failure.
    if (!face.parts || !face.parts->face) {
        return TextImage(std::nullopt);
    }
    FT_Face ft = face.parts->face.get();
    // NaN fails every comparison, so it is handled before the clamp.
    const float s =
        std::isnan(size) ? MIN_TEXT_SIZE : std::clamp(size, MIN_TEXT_SIZE, MAX_TEXT_SIZE);

    const auto ascent = static_cast<float>(ft->ascender);
    const auto descent = static_cast<float>(ft->descender);
    float line_gap = 0.0f;
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))) {
        line_gap = static_cast<float>(hhea->Line_Gap);
    }
    // A face whose ascent does not lie above its descent has no scale.
    if (!(ascent - descent > 0.0f)) {
        return TextImage(std::nullopt);
    }
    // k makes ascent to descent span exactly s pixels: s=48 with ascent 800 and descent -200 gives
    // k=0.048.
    const float k = s / (ascent - descent);
    // With a line gap of 90 units, 48 + 90·0.048 = 52.32 pixels per line.
    const float line_height = s + line_gap * k;

    const std::vector<std::string> lines = split_text_lines(text);
    // Testing the whole text also turns away several lines that are all blank.
    if (lines.empty() || only_white_space(text)) {
        return TextImage(std::nullopt);
    }
    const std::vector<float> widths = measure_text_lines(lines, face, k);
    // The running maximum starts at 1, so the canvas keeps some width when every line measures
    // zero or less.
    float widest = 1.0f;
    for (float w : widths) {
        widest = std::max(widest, w);
    }
    // The margin leaves room for ink beyond the advances and the ascent-descent band: s=48 gives
    // ceil(14.4)=15.
    const float margin = std::ceil(0.3f * s);
    const uint32_t width = to_u32(std::ceil(widest + 2.0f * margin));
    const uint32_t height =
        to_u32(std::ceil(static_cast<float>(lines.size()) * line_height + 2.0f * margin));
    // A line gap negative enough to swallow the lines leaves nothing to draw on.
    if (width == 0 || height == 0 || uint64_t{width} * height > MAX_TEXT_PIXELS) {
        return TextImage(std::nullopt);
    }
    FT_Library library = face.parts->library.get();
    const std::vector<int>& maps = face.parts->unicode_maps;
    // Lays the lines out and hands every glyph with an outline to `use`.
    auto lay_out = [&](auto&& use) {
        for (size_t i = 0; i < lines.size(); ++i) {
            float x = margin;
            // Centring adds half the spare width: with widest 200 and a line of 120, the offset is
            // 40.
            if (alignment == 1) {
                x += (widest - widths[i]) / 2.0f;
            } else if (alignment != 0) {
                x += widest - widths[i];
            }
            // Line i's baseline is the top margin, plus i line heights, plus the ascent in pixels.
            const float baseline = margin + static_cast<float>(i) * line_height + ascent * k;
            bool first = true;
            uint32_t previous = 0;
            for (char32_t c : decode_utf8(lines[i])) {
                const uint32_t glyph = glyph_for(ft, maps, c);
                if (!first) {
                    x += pair_kerning(ft, previous, glyph) * k;
                }
                if (auto placed = place_glyph(ft, glyph, k, x, baseline, width, height)) {
                    use(*placed);
                }
                x += glyph_advance(ft, glyph) * k;
                previous = glyph;
                first = false;
            }
        }
    };
    // Ink is told by the glyphs' coverage, not by the picture's alpha: a
    // faint or clear colour still draws its letters.
    bool covered = false;
    auto draw_all = [&](RgbaImage& target, int64_t origin_x, int64_t origin_y) {
        lay_out([&](const PlacedGlyph& placed) {
            if (auto coverage = rasterize_placed(library, ft, placed)) {
                covered =
                    covered || std::any_of(coverage->coverage.begin(), coverage->coverage.end(),
                                           [](float c) { return c > 0.0f; });
                // This moves the glyph from canvas coordinates to the target's, whose top-left
                // lies at the given origin.
                coverage->x -= origin_x;
                coverage->y -= origin_y;
                draw_glyph(*coverage, target, color);
            }
        });
    };

    // Only the glyphs' boxes can take ink, so the picture is drawn over their
    // union alone and then trimmed; that is the trimmed full picture without
    // clearing and copying the margins around it.
    int64_t ux0 = width, uy0 = height, ux1 = 0, uy1 = 0;
    // The first walk only gathers boxes; ux0 and uy0 start at the canvas size so the minima work.
    lay_out([&](const PlacedGlyph& placed) {
        ux0 = std::min(ux0, placed.x0);
        uy0 = std::min(uy0, placed.y0);
        ux1 = std::max(ux1, placed.x1);
        uy1 = std::max(uy1, placed.y1);
    });
    try {
        // An empty union means no glyph was placed, so covered stays false and the code falls
        // through to the failure.
        if (ux1 > ux0 && uy1 > uy0) {
            RgbaImage inked = RgbaImage::filled(static_cast<uint32_t>(ux1 - ux0),
                                                static_cast<uint32_t>(uy1 - uy0));
            draw_all(inked, ux0, uy0);
            if (const auto b = ink_bounds(inked)) {
                // When ink fills the whole union, the image is returned as is, without a copy.
                if (b->x0 == 0 && b->y0 == 0 && b->x1 == inked.width && b->y1 == inked.height) {
                    return TextImage(std::move(inked));
                }
                return TextImage(crop_image(inked, b->x0, b->y0, b->x1 - b->x0, b->y1 - b->y0));
            }
        }
        // Letters that cover no pixel at all make no text, only an empty box
        // that a click would place as an edit.
        if (!covered) {
            return TextImage::failure("Questo carattere non riesce a disegnare la scritta.");
        }
        // Nothing above the trimming threshold: the whole picture stays.
        RgbaImage image = RgbaImage::filled(width, height);
        draw_all(image, 0, 0);
        return TextImage(std::move(image));
    } catch (const std::bad_alloc&) {
        return TextImage(std::nullopt);
    }
}

}  // namespace pelorin
