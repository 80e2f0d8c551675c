/*
 * Estimates how far the real colour edge between two neighbouring pixels of different labels lies
 * from their shared boundary, and feeds those estimates to contour refinement. A Window reads the
 * ten pixels P-4 to P5 of a query once, and a Line views it either forwards from P0 or mirrored
 * from P1. measure_edge turns each pixel into a 0–1 position between the near and far label
 * colours, using ColourScale or, in mode 0, GreyScale, and takes the offset from a thin stripe's
 * coverage centroid or from the two pixels at the boundary. locate_edge averages the forward
 * measure with the negated backward one. vertex_position does the same for the pixels around a
 * lattice vertex, and subpixel_contour hands both locators to refine_contour.
 */
#include "trace/src/contour/edge_model.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "geom/src/path.h"
#include "trace/src/gradient/gradient.h"

namespace trace {

namespace {

using Colour = std::array<double, 3>;

// Integer luma weights out of 1000, so equal channels keep their value: (64, 64, 64) gives 64.
double luma_of(const uint8_t* px) {
    return (299.0 * px[0] + 587.0 * px[1] + 114.0 * px[2]) / 1000.0;
}

// The pixels P-4 to P5 of one query's line, Pk = P0 + k·(dx, dy), read once:
// the measure from P0 towards P1 and the one back from P1 see the same
// pixels, mirrored.
class Window {
public:
    static constexpr int64_t FIRST = -4;
    static constexpr size_t SIZE = 10;

    Window(const LayerContext& context, const EdgeQuery& query)
        : ctx_(context), q_(query), grey_(context.params.mode == 0) {
        // Bounds use the smaller of the query's and the context's sizes, but the index below
        // always uses the context width, so the query can only narrow the readable area.
        const uint64_t width = std::min<uint64_t>(q_.width, ctx_.width);
        const uint64_t height = std::min<uint64_t>(q_.height, ctx_.height);
        for (size_t s = 0; s < SIZE; ++s) {
            const int64_t k = FIRST + static_cast<int64_t>(s);
            const int64_t x = q_.x + k * q_.dx;
            const int64_t y = q_.y + k * q_.dy;
            inside_[s] = x >= 0 && y >= 0 && static_cast<uint64_t>(x) < width &&
                         static_cast<uint64_t>(y) < height;
            labels_[s] = NO_LABEL;
            if (!inside_[s]) {
                continue;
            }
            // Row-major index shared by the label map and the RGBA buffer, where it is scaled by 4
            // bytes per pixel.
            const size_t i = static_cast<size_t>(static_cast<uint64_t>(y) * ctx_.width +
                                                 static_cast<uint64_t>(x));
            if (i < ctx_.labels.size()) {
                labels_[s] = ctx_.labels[i];
            }
            // The outermost two are seldom needed: read on demand.
            if (s != 0 && s != SIZE - 1) {
                if (grey_) {
                    greys_[s] = grey_at(i);
                } else {
                    colours_[s] = colour_at(i);
                }
            }
        }
    }
    bool inside(size_t s) const { return inside_[s]; }
    // NO_LABEL for pixels outside the image or the label map.
    uint16_t label(size_t s) const { return labels_[s]; }
    // Only for pixels inside: the grey in black and white mode, the colour
    // in the others.
    double grey(size_t s) const { return s != 0 && s != SIZE - 1 ? greys_[s] : grey_at(index(s)); }
    Colour colour(size_t s) const {
        return s != 0 && s != SIZE - 1 ? colours_[s] : colour_at(index(s));
    }
    Point centre(size_t s) const {
        const int64_t k = FIRST + static_cast<int64_t>(s);
        return {double(q_.x + k * q_.dx) + 0.5, double(q_.y + k * q_.dy) + 0.5};
    }

private:
    size_t index(size_t s) const {
        const int64_t k = FIRST + static_cast<int64_t>(s);
        const int64_t x = q_.x + k * q_.dx;
        const int64_t y = q_.y + k * q_.dy;
        return static_cast<size_t>(static_cast<uint64_t>(y) * ctx_.width +
                                   static_cast<uint64_t>(x));
    }
    // A pixel buffer too short for index i reads as black rather than past its end.
    double grey_at(size_t i) const {
        if (i * 4 + 3 >= ctx_.image->pixels.size()) {
            return 0.0;
        }
        return luma_of(&ctx_.image->pixels[i * 4]);
    }
    Colour colour_at(size_t i) const {
        if (i * 4 + 3 >= ctx_.image->pixels.size()) {
            return {0.0, 0.0, 0.0};
        }
        const uint8_t* px = &ctx_.image->pixels[i * 4];
        return {double(px[0]), double(px[1]), double(px[2])};
    }

    const LayerContext& ctx_;
    const EdgeQuery& q_;
    std::array<bool, SIZE> inside_;
    std::array<uint16_t, SIZE> labels_;
    bool grey_;
    std::array<double, SIZE> greys_;    // inside pixels only
    std::array<Colour, SIZE> colours_;  // inside pixels only
};

// One direction's view of a window: from P0 towards P1, or back from P1
// towards P0, whose Pk is the window's P(1 - k).
struct Line {
    const Window& w;
    bool back = false;

    // Forward, Pk sits in slot k + 4. Backward it sits in slot 5 - k, so back k = 0 is slot 5 (P1)
    // and back k = 5 is slot 0 (P-4).
    size_t slot(int64_t k) const { return static_cast<size_t>((back ? 1 - k : k) - Window::FIRST); }
    bool exists(int64_t k) const { return w.inside(slot(k)); }
    uint16_t label(int64_t k) const { return w.label(slot(k)); }
    // Outside pixels carry NO_LABEL, which is never asked for.
    bool carries(int64_t k, uint16_t l) const { return label(k) == l; }
    Point centre(int64_t k) const { return w.centre(slot(k)); }
    double grey(int64_t k) const { return w.grey(slot(k)); }
    Colour colour(int64_t k) const { return w.colour(slot(k)); }
};

struct Axis {
    Colour from;  // near label's colour
    Colour dir;
    double l2 = 0.0;
    // Projects c onto the segment from `from` to `from + dir`, divided by the squared length and
    // clamped. Black to white with c = (64, 64, 64) gives 3·64·255 / (3·255²) ≈ 0.25.
    double t(const Colour& c) const {
        const double v =
            ((c[0] - from[0]) * dir[0] + (c[1] - from[1]) * dir[1] + (c[2] - from[2]) * dir[2]) /
            l2;
        return std::clamp(v, 0.0, 1.0);
    }
};

// Where a pixel's colour lies from the near label's colour (0) to the far
// one's (1).
struct ColourScale {
    Axis axis;
    double t(const Line& line, int64_t k) const { return axis.t(line.colour(k)); }
};

// The same for greys: Axis::t of three equal channels, summed in its order.
struct GreyScale {
    double from = 0.0;
    double dir = 0.0;
    double l2 = 0.0;
    double t(const Line& line, int64_t k) const {
        const double p = (line.grey(k) - from) * dir;
        // Adding p three times and dividing by the three-term l2 set by the caller repeats
        // Axis::t's arithmetic, so grey and colour results agree bit for bit.
        return std::clamp((p + p + p) / l2, 0.0, 1.0);
    }
};

struct Profile {
    double centroid = 0.0;
    double mass = 0.0;
    bool found = false;
};

template <class Sampler>
Profile stripe_profile(const Line& line, int64_t s, int64_t u, int64_t r, const Sampler& f) {
    double mass = 0.0;
    double moment = 0.0;
    auto add = [&](int64_t k, double v) {
        mass += v;
        moment += (double(k) - 0.5) * v;
    };
    for (int64_t i = 0; i < r; ++i) {
        add(s + i * u, f(s + i * u));
    }
    add(s - u, f(s - u));
    add(s + r * u, f(s + r * u));
    auto same = [&](int64_t k1, int64_t k2) {
        const uint16_t a = line.label(k1);
        const uint16_t b = line.label(k2);
        return a == b;  // both real and equal, or both none
    };
    // A second neighbour counts only when it has the first neighbour's label, two outside pixels
    // included. Its weight is capped by that neighbour's weight, so coverage fades outwards.
    if (same(s - 2 * u, s - u)) {
        add(s - 2 * u, std::min(f(s - 2 * u), f(s - u)));
    }
    if (same(s + (r + 1) * u, s + r * u)) {
        add(s + (r + 1) * u, std::min(f(s + (r + 1) * u), f(s + r * u)));
    }
    Profile p;
    p.mass = mass;
    // Almost no coverage leaves found false, and measure_edge falls back to its boundary-pixel
    // estimate.
    if (mass > 1e-6) {
        p.centroid = moment / mass;
        p.found = true;
    }
    return p;
}

// The local white of black and white mode: from the brightest of P-3 to P4,
// which both directions share.
double local_white(const LayerContext& ctx, const Window& w) {
    // Only P-3 to P4 are scanned: both directions see this range, which keeps the forward and
    // backward measures on one white.
    double v = 0.0;
    for (int64_t k = -3; k <= 4; ++k) {
        const size_t s = static_cast<size_t>(k - Window::FIRST);
        if (w.inside(s)) {
            v = std::max(v, w.grey(s));
        }
    }
    const double light = ctx.light_level;
    const double dark = ctx.dark_level;
    // Clamps the brightest grey to between min(dark + 32, light) and light. With light 210 and
    // dark 200 the floor is 210, so white is 210 whatever the pixels hold.
    return std::min(light, std::max(v, std::min(dark + 32.0, light)));
}

struct Measure {
    double offset = 0.0;
    // Stays 1 unless the boundary-pixel fallback lowers it, down to 0.35 at most.
    double confidence = 1.0;
};

// The edge between the near label a at P0 and the far label b at P1.
template <class Scale>
Measure measure_edge(const Line& line, uint16_t a, uint16_t b, const Scale& scale) {
    auto t_at = [&](int64_t k) { return scale.t(line, k); };
    // Pixels outside the image count as wholly far colour for `far` and as no near colour for
    // `near`.
    auto far = [&](int64_t k) { return line.exists(k) ? t_at(k) : 1.0; };
    auto near = [&](int64_t k) { return line.exists(k) ? 1.0 - t_at(k) : 0.0; };

    Measure out;
    bool measured = false;

    // A stripe of at most three pixels of one label between two of the other.
    int64_t r = 1;
    // Afterwards, P-1 to P-(r-1) carry a. The stripe test below then needs b at P-r, which bounds
    // a stripe of r pixels of a with b at P1 on its other side.
    while (r < 3 && line.carries(-r, a)) {
        ++r;
    }
    const bool near_long = line.carries(-1, a) && line.carries(-2, a) && line.carries(-3, a);
    if (!near_long && line.carries(-r, b)) {
        const Profile p = stripe_profile(line, 0, -1, r, near);
        if (p.found) {
            // Coverage is treated as a band of width mass centred at the centroid, and its edge
            // towards P1 is the offset. For a one-pixel black line of grey 128 on white, mass ≈
            // 0.498 and centroid = -0.5, giving ≈ -0.25.
            out.offset = p.centroid + p.mass / 2.0;
            measured = true;
        }
    }
    if (!measured) {
        int64_t rf = 1;
        while (rf < 3 && line.carries(1 + rf, b)) {
            ++rf;
        }
        const bool far_long = line.carries(2, b) && line.carries(3, b) && line.carries(4, b);
        // The mirror case: a stripe of b from P1 to P(rf) closed by a at P(rf+1). The offset is
        // that band's edge towards P0.
        if (!far_long && line.carries(rf + 1, a)) {
            const Profile p = stripe_profile(line, 1, 1, rf, far);
            if (p.found) {
                out.offset = p.centroid - p.mass / 2.0;
                measured = true;
            }
        }
    }
    if (!measured) {
        // d is the far colour leaking into P0 and e is the near colour in P1. h and m add leakage
        // from P-1 and P2 only while those pixels keep the same labels.
        const double d = t_at(0);
        const double e = 1.0 - t_at(1);
        const bool left = line.carries(-1, a);
        const bool right = line.carries(2, b);
        const double h = left ? std::min(t_at(-1), d) : 0.0;
        const double m = right ? std::min(1.0 - t_at(2), e) : 0.0;
        if (left || right) {
            // o and rr measure how much of a full step the left and right pairs explain. The
            // better one, squared and kept at 0.35 or more, is the confidence.
            const double o = 1.0 - h - e;
            const double rr = 1.0 - d - m;
            const double n = left && right ? std::max(o, rr) : (left ? o : rr);
            out.confidence = std::clamp(n * n, 0.35, 1.0);
        }
        // Soft edge example: black P0, grey 64 at P1, white P2 gives d = 0, e ≈ 0.749, h = m = 0,
        // so the offset is ≈ 0.749. The backward view gives ≈ -0.749.
        out.offset = (e + m) - (d + h);
    }
    return out;
}

// Returns 0 when P0 or P1 is outside, when both have the same label, or when either label is
// NO_LABEL.
double offset_along(const LayerContext& ctx, const Line& line, double white) {
    if (!line.exists(0) || !line.exists(1)) {
        return 0.0;
    }
    const uint16_t a = line.label(0);
    const uint16_t b = line.label(1);
    if (a == b || a == NO_LABEL || b == NO_LABEL) {
        return 0.0;
    }

    if (ctx.params.mode == 0) {
        const double dark = ctx.dark_level;
        // In mode 0, label 1 takes the dark level and every other label takes the local white.
        const double ga = a == 1 ? dark : white;
        const double gb = b == 1 ? dark : white;
        GreyScale scale{ga, gb - ga, 0.0};
        scale.l2 = scale.dir * scale.dir + scale.dir * scale.dir + scale.dir * scale.dir;
        if (!(scale.l2 > 0.0)) {
            return 0.0;
        }
        const Measure m = measure_edge(line, a, b, scale);
        const double threshold = ctx.params.threshold;
        // k is where the threshold sits between dark and white. With white 210, dark 200 and
        // threshold 208, k = 0.2 and c = 0.3, measured from the dark label's side; it is negated
        // when P0 is the light side.
        const double k =
            std::clamp((white - threshold) / std::max(white - ctx.dark_level, 1.0), 0.02, 0.98);
        double c = 0.5 - k;
        if (a != 1) {
            c = -c;
        }
        // Dividing by a confidence of at most 1 enlarges the threshold shift where the boundary
        // estimate was poor.
        return m.offset + c / m.confidence;
    }
    if (a >= ctx.palette.size() || b >= ctx.palette.size()) {
        return 0.0;
    }
    // A label with a gradient takes that gradient's colour at the pixel centre; otherwise it takes
    // its palette entry.
    auto label_colour = [&](uint16_t l, int64_t k) -> Colour {
        if (l < ctx.gradients.size() && ctx.gradients[l]) {
            return gradient_color_at(*ctx.gradients[l], line.centre(k));
        }
        const Rgb& p = ctx.palette[l];
        return {double(p[0]), double(p[1]), double(p[2])};
    };
    const Colour ca = label_colour(a, 0);
    const Colour cb = label_colour(b, 1);
    ColourScale scale{{ca, {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]}, 0.0}};
    Axis& axis = scale.axis;
    axis.l2 = axis.dir[0] * axis.dir[0] + axis.dir[1] * axis.dir[1] + axis.dir[2] * axis.dir[2];
    // Two labels of identical colour, or a NaN axis, give no usable scale, so the offset is 0.
    if (!(axis.l2 > 0.0)) {
        return 0.0;
    }
    return measure_edge(line, a, b, scale).offset;
}

struct BothWays {
    double forward = 0.0;   // from P0 towards P1
    double backward = 0.0;  // from P1 towards P0
};

BothWays offsets_both_ways(const LayerContext& ctx, const Window& w) {
    // Nothing to measure, and no pixel read, when the pair is no edge.
    const Line forward{w, false};
    if (!forward.exists(0) || !forward.exists(1) || forward.label(0) == forward.label(1)) {
        return {};
    }
    // In mode 0, one local white is computed and shared by both directions, so the mean in
    // locate_edge compares like with like.
    const double white = ctx.params.mode == 0 ? local_white(ctx, w) : 0.0;
    return {offset_along(ctx, forward, white), offset_along(ctx, Line{w, true}, white)};
}

}  // namespace

// Forward measure only: the value locate_edge averages with the negated query from P1 back to P0.
double edge_offset_between_pixels(const LayerContext& ctx, const EdgeQuery& q) {
    const Window w{ctx, q};
    const Line line{w, false};
    if (!line.exists(0) || !line.exists(1)) {
        return 0.0;
    }
    const double white = ctx.params.mode == 0 ? local_white(ctx, w) : 0.0;
    return offset_along(ctx, line, white);
}

EdgeMeasure locate_edge(const LayerContext& ctx, const EdgeQuery& q) {
    const Window w{ctx, q};
    const BothWays o = offsets_both_ways(ctx, w);
    EdgeMeasure m;
    // The backward offset points the other way, so it is subtracted: 0.749 and -0.749 average to
    // 0.749.
    m.offset = (o.forward - o.backward) * 0.5;
    // In photo mode the label is always 0. Otherwise it is P1's label, or NO_LABEL when P1 lies
    // outside.
    if (ctx.params.photo) {
        m.label = 0;
    } else {
        const Line line{w, false};
        m.label = line.exists(1) ? line.label(1) : NO_LABEL;
    }
    return m;
}

std::optional<geom::Point> vertex_position(const LayerContext& ctx, uint32_t x, uint32_t y) {
    if (ctx.params.photo) {
        return std::nullopt;
    }
    const int64_t vx = x;
    const int64_t vy = y;
    // The four pixels around the vertex, each read once.
    struct Pix {
        int64_t x, y;
        bool inside;
        uint16_t label;
    };
    auto pixel = [&](int64_t px, int64_t py) {
        Pix p{px, py, false, NO_LABEL};
        p.inside = px >= 0 && py >= 0 && static_cast<uint64_t>(px) < ctx.width &&
                   static_cast<uint64_t>(py) < ctx.height;
        if (p.inside) {
            const size_t i = static_cast<size_t>(static_cast<uint64_t>(py) * ctx.width +
                                                 static_cast<uint64_t>(px));
            p.label = i < ctx.labels.size() ? ctx.labels[i] : NO_LABEL;
        }
        return p;
    };
    const Pix tl = pixel(vx - 1, vy - 1), tr = pixel(vx, vy - 1), bl = pixel(vx - 1, vy),
              br = pixel(vx, vy);
    // A side between an inside and an outside pixel counts as a change; a side between two outside
    // pixels never does.
    auto changes = [](const Pix& p, const Pix& q) {
        if (p.inside && q.inside) {
            return p.label != q.label;
        }
        return p.inside != q.inside;
    };
    const int count =
        int(changes(tl, tr)) + int(changes(bl, br)) + int(changes(tl, bl)) + int(changes(tr, br));
    // Three or four changed sides mean a junction or a saddle. A straight edge or a simple corner
    // changes two, and a picture corner such as (0, 0) also changes two.
    if (count < 3) {
        return std::nullopt;
    }
    auto both_differ = [](const Pix& p, const Pix& q) {
        return p.inside && q.inside && p.label != q.label;
    };
    // From the first pixel towards the second, its neighbour along (dx, dy).
    auto shift = [&](const Pix& first, int32_t dx, int32_t dy) {
        // The query is bounded by the full context size, with P0 at the first pixel and P1 at its
        // neighbour along (dx, dy).
        const EdgeQuery query{static_cast<int32_t>(first.x),
                              static_cast<int32_t>(first.y),
                              dx,
                              dy,
                              ctx.width,
                              ctx.height};
        const Window w{ctx, query};
        const BothWays o = offsets_both_ways(ctx, w);
        // Clamped to half a pixel, so the refined vertex stays within half a pixel of the lattice
        // point along each measured axis.
        return std::clamp((o.forward - o.backward) * 0.5, -0.5, 0.5);
    };
    double hx = 0.0;
    int hn = 0;
    if (both_differ(tl, tr)) {
        hx += shift(tl, 1, 0);
        ++hn;
    }
    if (both_differ(bl, br)) {
        hx += shift(bl, 1, 0);
        ++hn;
    }
    double vy_shift = 0.0;
    int vn = 0;
    if (both_differ(tl, bl)) {
        vy_shift += shift(tl, 0, 1);
        ++vn;
    }
    if (both_differ(tr, br)) {
        vy_shift += shift(tr, 0, 1);
        ++vn;
    }
    // Offsets across vertical sides move x and offsets across horizontal sides move y, each the
    // mean of its measured pairs. With none, that coordinate stays on the lattice.
    return geom::Point{double(x) + (hn > 0 ? hx / hn : 0.0),
                       double(y) + (vn > 0 ? vy_shift / vn : 0.0)};
}

std::optional<SubpixelOutline> subpixel_contour(const SubpixelSettings& settings,
                                                const Contour& contour, bool& refine_flag) {
    const LayerContext& ctx = *settings.context;
    // Both locators hold ctx by reference and are used only within the refine_contour call below.
    const EdgeLocator edges = [&ctx](const EdgeQuery& q) { return locate_edge(ctx, q); };
    const JunctionLocator junctions = [&ctx](uint32_t x, uint32_t y) {
        return vertex_position(ctx, x, y);
    };
    std::optional<RefinedOutline> refined = refine_contour(
        contour, settings.width, settings.height, edges, junctions, ctx.fit, settings.thread_limit);
    if (!refined) {
        return std::nullopt;
    }
    if (!settings.stroke_only) {
        const geom::Subpath& s = refined->subpath;
        const size_t n = s.anchors.size();
        const size_t segments = n < 2 ? 0 : (s.closed ? n : n - 1);
        // Unless stroke_only is set, an outline with fewer than two anchors or with an absolute
        // signed area below 1e-6 (NaN included) yields nothing.
        if (n < 2 || segments == 0 || !(std::abs(geom::subpath_signed_area(s)) >= 1e-6)) {
            return std::nullopt;
        }
    }
    // Only ever set to true here, never cleared, so it records whether any contour of the
    // component came back uniform.
    if (refined->uniform) {
        refine_flag = true;
    }
    return SubpixelOutline{std::move(refined->subpath), refined->uniform};
}

}  // namespace trace
