#include "trace/src/fit/fit_lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "geom/src/cpu_clones.h"

namespace trace {

namespace {

// Four doubles; the compiler uses what the processor has (two SSE2 halves,
// or one AVX2 register in the clones). No function here takes or returns
// them: a call between a clone and a plain function would change how they
// are passed, which clang refuses. Arrays are read and written with memcpy,
// four doubles at a time from any double's address.
using Lanes = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));

constexpr size_t WIDTH = LANES_SPARE + 1;
constexpr size_t GROUP = sizeof(Lanes);

}  // namespace

PELORIN_AVX2_CLONES
void chord_parameters(const double* steps, size_t n, double* u) {
    u[0] = 0.0;
    for (size_t i = 1; i < n; ++i) {
        u[i] = u[i - 1] + steps[i];
    }
    const double total = u[n - 1];
    if (total > 0.0) {
        const Lanes divisor{total, total, total, total};
        for (size_t i = 0; i < n; i += WIDTH) {
            Lanes v;
            std::memcpy(&v, u + i, GROUP);
            v = v / divisor;
            std::memcpy(u + i, &v, GROUP);
        }
    }
}

PELORIN_AVX2_CLONES
HandleSums handle_sums(const double* x, const double* y, const double* u, size_t n, geom::Point t1,
                       geom::Point t2) {
    const double x0 = x[0], y0 = y[0], x3 = x[n - 1], y3 = y[n - 1];
    const Lanes p0x{x0, x0, x0, x0}, p0y{y0, y0, y0, y0};
    const Lanes p3x{x3, x3, x3, x3}, p3y{y3, y3, y3, y3};
    const Lanes t1x{t1.x, t1.x, t1.x, t1.x}, t1y{t1.y, t1.y, t1.y, t1.y};
    const Lanes t2x{t2.x, t2.x, t2.x, t2.x}, t2y{t2.y, t2.y, t2.y, t2.y};
    const Lanes one{1.0, 1.0, 1.0, 1.0}, three{3.0, 3.0, 3.0, 3.0};
    HandleSums s;
    for (size_t i = 0; i < n; i += WIDTH) {
        Lanes t;
        std::memcpy(&t, u + i, GROUP);
        const Lanes m = one - t;
        const Lanes b0 = m * m * m;
        const Lanes b1 = three * t * m * m;
        const Lanes b2 = three * t * t * m;
        const Lanes b3 = t * t * t;
        const Lanes a1x = t1x * b1, a1y = t1y * b1;
        const Lanes a2x = t2x * b2, a2y = t2y * b2;
        const Lanes k0 = b0 + b1, k1 = b2 + b3;
        Lanes px, py;
        std::memcpy(&px, x + i, GROUP);
        std::memcpy(&py, y + i, GROUP);
        const Lanes rx = px - p0x * k0 - p3x * k1;
        const Lanes ry = py - p0y * k0 - p3y * k1;
        const Lanes d11 = a1x * a1x + a1y * a1y;
        const Lanes d12 = a1x * a2x + a1y * a2y;
        const Lanes d22 = a2x * a2x + a2y * a2y;
        const Lanes e1 = a1x * rx + a1y * ry;
        const Lanes e2 = a2x * rx + a2y * ry;
        // The sums stay in point order.
        const size_t lanes = n - i < WIDTH ? n - i : WIDTH;
        for (size_t k = 0; k < lanes; ++k) {
            s.c11 += d11[k];
            s.c12 += d12[k];
            s.c22 += d22[k];
            s.x1 += e1[k];
            s.x2 += e2[k];
        }
    }
    return s;
}

PELORIN_AVX2_CLONES
LargestError curve_errors(const geom::Cubic& seg, const double* x, const double* y, const double* u,
                          size_t n, double* cx, double* cy, size_t index) {
    const geom::Point p0 = seg.p0, p1 = seg.p1, p2 = seg.p2, p3 = seg.p3;
    const Lanes q0x{p0.x, p0.x, p0.x, p0.x}, q1x{p1.x, p1.x, p1.x, p1.x};
    const Lanes q2x{p2.x, p2.x, p2.x, p2.x}, q3x{p3.x, p3.x, p3.x, p3.x};
    const Lanes q0y{p0.y, p0.y, p0.y, p0.y}, q1y{p1.y, p1.y, p1.y, p1.y};
    const Lanes q2y{p2.y, p2.y, p2.y, p2.y}, q3y{p3.y, p3.y, p3.y, p3.y};
    const Lanes one{1.0, 1.0, 1.0, 1.0}, three{3.0, 3.0, 3.0, 3.0};
    LargestError e{0.0, index};
    // A distance can only pass the largest so far when its square passes the
    // largest square, so the root is taken only then.
    double largest_square = 0.0;
    for (size_t i = 0; i < n; i += WIDTH) {
        Lanes t;
        std::memcpy(&t, u + i, GROUP);
        const Lanes m = one - t;
        // The curve's point multiplies its weights in another order than
        // the handle system does; each keeps its own, or the bits would change.
        const Lanes b0 = m * m * m;
        const Lanes b1 = three * m * m * t;
        const Lanes b2 = three * m * t * t;
        const Lanes b3 = t * t * t;
        const Lanes px = b0 * q0x + b1 * q1x + b2 * q2x + b3 * q3x;
        const Lanes py = b0 * q0y + b1 * q1y + b2 * q2y + b3 * q3y;
        std::memcpy(cx + i, &px, GROUP);
        std::memcpy(cy + i, &py, GROUP);
        Lanes qx, qy;
        std::memcpy(&qx, x + i, GROUP);
        std::memcpy(&qy, y + i, GROUP);
        const Lanes dx = px - qx;
        const Lanes dy = py - qy;
        const Lanes square = dx * dx + dy * dy;
        // Most groups hold nothing past the largest square so far.
        const double l = largest_square;
        const Masks above = (Masks)(square > Lanes{l, l, l, l});
        if (!(above[0] | above[1] | above[2] | above[3])) {
            continue;
        }
        const size_t lanes = n - i < WIDTH ? n - i : WIDTH;
        for (size_t k = 0; k < lanes; ++k) {
            if (square[k] > largest_square) {
                largest_square = square[k];
                const double d = std::sqrt(square[k]);
                if (d > e.distance) {
                    e.distance = d;
                    e.index = i + k;
                }
            }
        }
    }
    return e;
}

PELORIN_AVX2_CLONES
void newton_pass(const geom::Cubic& seg, const double* x, const double* y, double* u, size_t n,
                 const double* cx, const double* cy) {
    // The derivatives' constant parts, as the curve functions form them.
    const geom::Cubic& c = seg;
    const double d0[2] = {c.p1.x - c.p0.x, c.p1.y - c.p0.y};
    const double d1[2] = {c.p2.x - c.p1.x, c.p2.y - c.p1.y};
    const double d2[2] = {c.p3.x - c.p2.x, c.p3.y - c.p2.y};
    const double a[2] = {c.p2.x - c.p1.x * 2.0 + c.p0.x, c.p2.y - c.p1.y * 2.0 + c.p0.y};
    const double b[2] = {c.p3.x - c.p2.x * 2.0 + c.p1.x, c.p3.y - c.p2.y * 2.0 + c.p1.y};
    const Lanes d0x{d0[0], d0[0], d0[0], d0[0]}, d0y{d0[1], d0[1], d0[1], d0[1]};
    const Lanes d1x{d1[0], d1[0], d1[0], d1[0]}, d1y{d1[1], d1[1], d1[1], d1[1]};
    const Lanes d2x{d2[0], d2[0], d2[0], d2[0]}, d2y{d2[1], d2[1], d2[1], d2[1]};
    const Lanes ax{a[0], a[0], a[0], a[0]}, ay{a[1], a[1], a[1], a[1]};
    const Lanes bx{b[0], b[0], b[0], b[0]}, by{b[1], b[1], b[1], b[1]};
    const Lanes zero{0.0, 0.0, 0.0, 0.0}, one{1.0, 1.0, 1.0, 1.0}, two{2.0, 2.0, 2.0, 2.0},
        three{3.0, 3.0, 3.0, 3.0}, six{6.0, 6.0, 6.0, 6.0}, tiny{1e-12, 1e-12, 1e-12, 1e-12};
    const Masks no_sign = Masks{} + INT64_MAX;
    for (size_t i = 0; i < n; i += WIDTH) {
        Lanes t;
        std::memcpy(&t, u + i, GROUP);
        const Lanes m = one - t;
        const Lanes mm = m * m, mt2 = two * m * t, tt = t * t;
        const Lanes f1x = (d0x * mm + d1x * mt2 + d2x * tt) * three;
        const Lanes f1y = (d0y * mm + d1y * mt2 + d2y * tt) * three;
        const Lanes f2x = (ax * m + bx * t) * six;
        const Lanes f2y = (ay * m + by * t) * six;
        Lanes ox, oy, qx, qy;
        std::memcpy(&ox, cx + i, GROUP);
        std::memcpy(&oy, cy + i, GROUP);
        std::memcpy(&qx, x + i, GROUP);
        std::memcpy(&qy, y + i, GROUP);
        const Lanes ex = ox - qx;
        const Lanes ey = oy - qy;
        const Lanes num = ex * f1x + ey * f1y;
        const Lanes den = (f1x * f1x + f1y * f1y) + (ex * f2x + ey * f2y);
        const Lanes v = t - num / den;
        // std::clamp(v, 0, 1): a NaN stays NaN.
        const Lanes clamped = v < zero ? zero : (one < v ? one : v);
        const Lanes magnitude = (Lanes)((Masks)den & no_sign);
        const Lanes next = magnitude > tiny ? clamped : t;
        std::memcpy(u + i, &next, GROUP);
    }
}

}  // namespace trace
