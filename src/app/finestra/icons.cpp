/*
 * Builds the page tab icons as lists of IconShape in screen coordinates, leaving the actual
 * drawing to the caller. tool_icon_shapes makes an IconPainter over the given box. The painter
 * fits the largest centred square in the box and takes points in a unit square mapped onto it.
 * Each shape call appends one IconShape with its points mapped, any radius or font size scaled by
 * the side, and its colour passed through icon_color for the selected and dimmed states. Each page
 * case then adds its shapes in order, and take hands the list over.
 */
#include "src/app/finestra/icons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelorin {

// One fourteenth of the side, but never below 1.6 points: a side of 28 gives 2.0, while a side of
// 14 gives 1.0, which is raised to 1.6.
float icon_line_width(float side) {
    return std::max(side / 14.0f, 1.6f);
}

// 4 % of the side, rounded down and capped at 255: a side of 100 gives 4, and a side of 20 gives
// 0.8, which floors to 0, so the corners come out square.
float icon_corner_radius(float side) {
    return std::floor(std::min(0.04f * side, 255.0f));
}

IconColor icon_color(uint8_t r, uint8_t g, uint8_t b, bool selected, bool dimmed) {
    IconColor c{r, g, b, 255};
    if (selected) {
        // White on the orange tab; what was white or nearly (the "i", the
        // gear's hole, a photo's sky) takes the tab's orange, and the grey of
        // a checkerboard a see-through white, so no icon melts into one blot.
        const uint8_t lowest = std::min({r, g, b});
        // A lowest channel of at least 220 means every channel is near white: WHITE (255, 255,
        // 255) becomes orange. An equal grey such as (200, 200, 200) takes the see-through white
        // with alpha 110. DARK (55, 60, 70) becomes plain white.
        if (lowest >= 220) {
            c = {238, 123, 30, 255};
        } else if (r == g && g == b && lowest >= 150) {
            c = {255, 255, 255, 110};
        } else {
            c = {255, 255, 255, 255};
        }
    }
    if (dimmed) {
        // The painter blends straight alpha: 35 % opacity is the alpha alone.
        c.a = static_cast<uint8_t>(std::lround(c.a * 0.35));
    }
    return c;
}

namespace {

// Only r, g and b of these constants are read: add passes those three to icon_color, which sets
// the alpha itself.
constexpr IconColor DARK{55, 60, 70};
constexpr IconColor ORANGE{238, 123, 30};
constexpr IconColor BLUE{26, 79, 138};
constexpr IconColor GREEN{46, 125, 50};
constexpr IconColor YELLOW{240, 175, 40};
constexpr IconColor WHITE{255, 255, 255};

// Builds shapes in the icon's unit square.
class IconPainter {
public:
    // side_ is the smaller edge of the box, and origin_ shifts the square so the leftover space is
    // split evenly on both sides. A 40 × 30 box gives a side of 30 starting 5 points in from the
    // left.
    IconPainter(const Rect& box, bool selected, bool dimmed)
        : selected_(selected), dimmed_(dimmed) {
        side_ = std::min(box.width(), box.height());
        origin_ = {box.min.x + (box.width() - side_) * 0.5f,
                   box.min.y + (box.height() - side_) * 0.5f};
        w_ = icon_line_width(side_);
    }

    float w() const { return w_; }

    // The painter's anti-aliasing wants clockwise polygons (on screen).
    void fill(std::initializer_list<Vec2> pts, IconColor c) {
        // Twice the signed area (shoelace sum) of the already-mapped points. With y growing
        // downward, a positive sum means clockwise on screen: (0,0), (1,0), (0,1) gives +1 and is
        // kept. A negative sum reverses the points.
        IconShape& s = add(IconShapeKind::ConvexFill, pts, c);
        double area = 0.0;
        for (size_t i = 0; i < s.points.size(); ++i) {
            Vec2 a = s.points[i];
            Vec2 b = s.points[(i + 1) % s.points.size()];
            area += double(a.x) * b.y - double(b.x) * a.y;
        }
        if (area < 0.0) {
            std::reverse(s.points.begin(), s.points.end());
        }
    }
    // Takes a vector because the curve for Vettorializza is built at run time. The width is
    // already in points, unlike the positions.
    void polyline(const std::vector<Vec2>& pts, float width, IconColor c) {
        IconShape& s = add(IconShapeKind::Polyline, {}, c);
        for (Vec2 p : pts) {
            s.points.push_back(at(p));
        }
        s.width = width;
    }
    void segment(Vec2 a, Vec2 b, float width, IconColor c) {
        add(IconShapeKind::Segment, {a, b}, c).width = width;
    }
    void disc(Vec2 centre, float radius, IconColor c) {
        // The radius is given in unit-square lengths and scaled to points here, while widths are
        // passed in points.
        add(IconShapeKind::Disc, {centre}, c).radius = radius * side_;
    }
    void circle(Vec2 centre, float radius, float width, IconColor c) {
        IconShape& s = add(IconShapeKind::CircleOutline, {centre}, c);
        s.radius = radius * side_;
        s.width = width;
    }
    // Rounded corners use icon_corner_radius of the side; square corners get radius 0.
    void rect(Vec2 min, Vec2 max, bool rounded, IconColor c) {
        add(IconShapeKind::RectFill, {min, max}, c).radius =
            rounded ? icon_corner_radius(side_) : 0.0f;
    }
    void rect_outline(Vec2 min, Vec2 max, bool rounded, float width, IconColor c) {
        IconShape& s = add(IconShapeKind::RectOutline, {min, max}, c);
        s.radius = rounded ? icon_corner_radius(side_) : 0.0f;
        s.width = width;
    }
    void text(Vec2 centre, const char* t, float size, IconColor c) {
        IconShape& s = add(IconShapeKind::Text, {centre}, c);
        s.text = t;
        // The font size is a share of the side, so 0.16 on a side of 50 gives 8 points.
        s.font_size = size * side_;
    }
    // A length of the table in points.
    float len(float l) const { return l * side_; }

    // Moves the shapes out; called once, after every shape has been added.
    std::vector<IconShape> take() { return std::move(shapes_); }

private:
    Vec2 at(Vec2 p) const { return {origin_.x + p.x * side_, origin_.y + p.y * side_}; }
    // The returned reference points into shapes_, so it stays valid only until the next push_back.
    // Every caller finishes with it before adding another shape.
    IconShape& add(IconShapeKind kind, std::initializer_list<Vec2> pts, IconColor c) {
        IconShape s;
        s.kind = kind;
        for (Vec2 p : pts) {
            s.points.push_back(at(p));
        }
        s.color = icon_color(c.r, c.g, c.b, selected_, dimmed_);
        shapes_.push_back(std::move(s));
        return shapes_.back();
    }

    bool selected_;
    bool dimmed_;
    float side_ = 0.0f;
    Vec2 origin_;
    float w_ = 1.6f;
    std::vector<IconShape> shapes_;
};

// Degrees are turned into radians. Because y grows downward, 90° lies below the centre:
// on_circle(0.5, 0.5, 0.2, 90) is about (0.5, 0.7).
Vec2 on_circle(float cx, float cy, float r, double degrees) {
    double a = degrees * std::numbers::pi / 180.0;
    return {cx + r * static_cast<float>(std::cos(a)), cy + r * static_cast<float>(std::sin(a))};
}

}  // namespace

std::vector<IconShape> tool_icon_shapes(const Rect& box, Page kind, bool selected, bool dimmed) {
    IconPainter p(box, selected, dimmed);
    const float w = p.w();
    switch (kind) {
        case Page::Apri: {
            // The folder's back is concave where the tab meets it: two
            // overlapping convex pieces of one colour, so no seam shows.
            constexpr IconColor back{200, 135, 20};
            // This first piece carries the tab's slanted edge; the second is the rectangle behind
            // the front flap.
            p.fill({{0.08f, 0.25f}, {0.38f, 0.25f}, {0.46f, 0.33f}, {0.46f, 0.80f}, {0.08f, 0.80f}},
                   back);
            p.fill({{0.08f, 0.33f}, {0.88f, 0.33f}, {0.88f, 0.80f}, {0.08f, 0.80f}}, back);
            p.fill({{0.20f, 0.45f}, {0.98f, 0.45f}, {0.86f, 0.80f}, {0.08f, 0.80f}}, YELLOW);
            break;
        }
        case Page::Modifica:
            // The picture's fill, hills and sun come before its outline, so the outline is drawn
            // over their edges.
            p.rect({0.08f, 0.14f}, {0.72f, 0.70f}, true, {225, 238, 250});
            p.fill({{0.112f, 0.6552f}, {0.3232f, 0.3528f}, {0.4768f, 0.6552f}}, GREEN);
            p.fill({{0.368f, 0.6552f}, {0.5152f, 0.448f}, {0.688f, 0.6552f}}, {90, 160, 90});
            p.disc({0.56f, 0.2968f}, 0.064f, YELLOW);
            p.rect_outline({0.08f, 0.14f}, {0.72f, 0.70f}, true, w, DARK);
            // The pencil's width is a share of the side, so it grows with the icon instead of
            // following the line width.
            p.segment({0.42f, 0.88f}, {0.88f, 0.40f}, p.len(0.11f), ORANGE);
            p.fill({{0.36f, 0.95f}, {0.37f, 0.82f}, {0.47f, 0.90f}}, DARK);
            break;
        case Page::Converti:
            p.rect({0.06f, 0.20f}, {0.42f, 0.62f}, true, BLUE);
            p.rect({0.58f, 0.40f}, {0.94f, 0.82f}, true, GREEN);
            p.segment({0.30f, 0.72f}, {0.62f, 0.30f}, w, DARK);
            p.fill({{0.66f, 0.24f}, {0.52f, 0.29f}, {0.64f, 0.38f}}, DARK);
            p.text({0.24f, 0.41f}, "JPG", 0.16f, WHITE);
            p.text({0.76f, 0.61f}, "PNG", 0.16f, WHITE);
            break;
        case Page::Ritocca: {
            const Vec2 knobs[3] = {{0.35f, 0.25f}, {0.65f, 0.50f}, {0.45f, 0.75f}};
            // Three rails at y 0.25, 0.5 and 0.75. Knob i has the same y as rail i, so each knob
            // sits on its own rail.
            for (int i = 0; i < 3; ++i) {
                float b = 0.25f * static_cast<float>(i + 1);
                p.segment({0.12f, b}, {0.88f, b}, w, DARK);
                p.disc(knobs[i], 0.08f, ORANGE);
            }
            break;
        }
        case Page::Sfondo:
            // A 4 × 4 board of 0.19 cells running from 0.12 to 0.88. Cells where i + j is even are
            // grey, the rest white.
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    float x = 0.12f + 0.19f * static_cast<float>(i);
                    float y = 0.12f + 0.19f * static_cast<float>(j);
                    IconColor c = (i + j) % 2 == 0 ? IconColor{200, 200, 200} : WHITE;
                    p.rect({x, y}, {x + 0.19f, y + 0.19f}, false, c);
                }
            }
            p.disc({0.50f, 0.38f}, 0.13f, BLUE);
            p.fill({{0.26f, 0.88f}, {0.32f, 0.62f}, {0.68f, 0.62f}, {0.74f, 0.88f}}, BLUE);
            break;
        case Page::Colori: {
            const IconColor dots[4] = {{198, 40, 40}, YELLOW, GREEN, BLUE};
            for (int k = 0; k < 4; ++k) {
                // Four discs at 0°, 90°, 180° and 270° around the centre: right, below, left and
                // above.
                p.disc(on_circle(0.5f, 0.5f, 0.2f, 90.0 * k), 0.17f, dots[k]);
            }
            break;
        }
        case Page::Vettorializza: {
            auto curve_y = [](double t) {
                return static_cast<float>(0.5 - 0.28 * std::sin(2.0 * std::numbers::pi * t));
            };
            std::vector<Vec2> pts;
            // 21 samples from x 0.10 to 0.90 in steps of 0.04. t = (x − 0.1) / 0.8 runs from 0 to
            // 1, which is one sine period swinging 0.28 around y 0.5.
            for (int i = 0; i <= 20; ++i) {
                double x = 0.10 + 0.04 * i;
                pts.push_back({static_cast<float>(x), curve_y((x - 0.1) / 0.8)});
            }
            p.polyline(pts, 1.2f * w, BLUE);
            // The five handles sit on the curve at quarters of t, each a white square with an
            // orange outline drawn over it.
            for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                Vec2 c{static_cast<float>(0.1 + 0.8 * t), curve_y(t)};
                Vec2 lo{c.x - 0.06f, c.y - 0.06f};
                Vec2 hi{c.x + 0.06f, c.y + 0.06f};
                p.rect(lo, hi, false, WHITE);
                p.rect_outline(lo, hi, false, 0.8f * w, ORANGE);
            }
            break;
        }
        case Page::ANodaria:
            // The ring is drawn first and its inside filled over, then the arrow shaft and its
            // head, whose tip is at the ring's centre.
            p.circle({0.62f, 0.55f}, 0.30f, p.len(0.07f), {190, 140, 80});
            p.disc({0.62f, 0.55f}, 0.24f, {250, 245, 235});
            p.segment({0.06f, 0.55f}, {0.50f, 0.55f}, p.len(0.09f), ORANGE);
            p.fill({{0.62f, 0.55f}, {0.44f, 0.40f}, {0.44f, 0.70f}}, ORANGE);
            break;
        case Page::Impostazioni: {
            constexpr IconColor grey{110, 115, 125};
            // Eight spokes 45° apart, each reaching 0.38 from the centre. The 0.28 disc covers
            // most of each spoke, so only the tips show as teeth, and the white disc makes the
            // hole.
            for (int k = 0; k < 8; ++k) {
                p.segment({0.5f, 0.5f}, on_circle(0.5f, 0.5f, 0.38f, 45.0 * k), p.len(0.13f), grey);
            }
            p.disc({0.5f, 0.5f}, 0.28f, grey);
            p.disc({0.5f, 0.5f}, 0.12f, WHITE);
            break;
        }
        case Page::Info:
            // The dot and the bar are drawn in WHITE over the blue disc. When selected, icon_color
            // turns them orange as near-white shapes.
            p.disc({0.5f, 0.5f}, 0.40f, BLUE);
            p.disc({0.5f, 0.30f}, 0.06f, WHITE);
            p.segment({0.5f, 0.42f}, {0.5f, 0.74f}, p.len(0.10f), WHITE);
            break;
    }
    // Hands over the shapes in the order they were added.
    return p.take();
}

}  // namespace pelorin
