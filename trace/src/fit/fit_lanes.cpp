#include "trace/src/fit/fit_lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "geom/src/cpu_clones.h"

// The helpers below pass four doubles by value; they are always inlined, so
// no call ever crosses the ABI the warning is about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace trace {

namespace {

// Four doubles; the compiler uses what the processor has (two SSE2 halves,
// or one AVX2 register in the clones).
using Lanes = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));

constexpr size_t WIDTH = 4;

inline Lanes load(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}

inline Lanes splat(double v) {
    return Lanes{v, v, v, v};
}

// Where the mask is set a, else b. Compilers differ in the element type of
// a comparison's result, hence the cast.
template <class Mask>
inline Lanes select(Mask mask, Lanes a, Lanes b) {
    const Masks m = (Masks)mask;
    return (Lanes)(((Masks)a & m) | ((Masks)b & ~m));
}

}  // namespace

PELORIN_AVX2_CLONES
void chord_parameters(const double* steps, size_t n, double* u) {
    u[0] = 0.0;
    for (size_t i = 1; i < n; ++i) {
        u[i] = u[i - 1] + steps[i];
    }
    const double total = u[n - 1];
    if (total > 0.0) {
        const Lanes divisor = splat(total);
        for (size_t i = 0; i < n; i += WIDTH) {
            store(u + i, load(u + i) / divisor);
        }
    }
}

PELORIN_AVX2_CLONES
HandleSums handle_sums(const double* x, const double* y, const double* u, size_t n, geom::Point t1,
                       geom::Point t2) {
    const Lanes p0x = splat(x[0]), p0y = splat(y[0]);
    const Lanes p3x = splat(x[n - 1]), p3y = splat(y[n - 1]);
    const Lanes t1x = splat(t1.x), t1y = splat(t1.y), t2x = splat(t2.x), t2y = splat(t2.y);
    const Lanes one = splat(1.0), three = splat(3.0);
    HandleSums s;
    for (size_t i = 0; i < n; i += WIDTH) {
        const Lanes t = load(u + i);
        const Lanes m = one - t;
        const Lanes b0 = m * m * m;
        const Lanes b1 = three * t * m * m;
        const Lanes b2 = three * t * t * m;
        const Lanes b3 = t * t * t;
        const Lanes a1x = t1x * b1, a1y = t1y * b1;
        const Lanes a2x = t2x * b2, a2y = t2y * b2;
        const Lanes k0 = b0 + b1, k1 = b2 + b3;
        const Lanes rx = load(x + i) - p0x * k0 - p3x * k1;
        const Lanes ry = load(y + i) - p0y * k0 - p3y * k1;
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
    const Lanes q0x = splat(seg.p0.x), q1x = splat(seg.p1.x), q2x = splat(seg.p2.x),
                q3x = splat(seg.p3.x);
    const Lanes q0y = splat(seg.p0.y), q1y = splat(seg.p1.y), q2y = splat(seg.p2.y),
                q3y = splat(seg.p3.y);
    const Lanes one = splat(1.0), three = splat(3.0);
    LargestError e{0.0, index};
    // A distance can only pass the largest so far when its square passes the
    // largest square, so the root is taken only then.
    double largest_square = 0.0;
    for (size_t i = 0; i < n; i += WIDTH) {
        const Lanes t = load(u + i);
        const Lanes m = one - t;
        // The curve's point multiplies its weights in another order than
        // the handle system does; each keeps its own, or the bits would change.
        const Lanes b0 = m * m * m;
        const Lanes b1 = three * m * m * t;
        const Lanes b2 = three * m * t * t;
        const Lanes b3 = t * t * t;
        const Lanes px = b0 * q0x + b1 * q1x + b2 * q2x + b3 * q3x;
        const Lanes py = b0 * q0y + b1 * q1y + b2 * q2y + b3 * q3y;
        store(cx + i, px);
        store(cy + i, py);
        const Lanes dx = px - load(x + i);
        const Lanes dy = py - load(y + i);
        const Lanes square = dx * dx + dy * dy;
        // Most groups hold nothing past the largest square so far.
        const Masks above = (Masks)(square > splat(largest_square));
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
    const Lanes d0x = splat(c.p1.x - c.p0.x), d0y = splat(c.p1.y - c.p0.y);
    const Lanes d1x = splat(c.p2.x - c.p1.x), d1y = splat(c.p2.y - c.p1.y);
    const Lanes d2x = splat(c.p3.x - c.p2.x), d2y = splat(c.p3.y - c.p2.y);
    const Lanes ax = splat(c.p2.x - c.p1.x * 2.0 + c.p0.x),
                ay = splat(c.p2.y - c.p1.y * 2.0 + c.p0.y);
    const Lanes bx = splat(c.p3.x - c.p2.x * 2.0 + c.p1.x),
                by = splat(c.p3.y - c.p2.y * 2.0 + c.p1.y);
    const Lanes zero = splat(0.0), one = splat(1.0), two = splat(2.0), three = splat(3.0),
                six = splat(6.0), tiny = splat(1e-12);
    const Masks no_sign = Masks{} + INT64_MAX;
    for (size_t i = 0; i < n; i += WIDTH) {
        const Lanes t = load(u + i);
        const Lanes m = one - t;
        const Lanes mm = m * m, mt2 = two * m * t, tt = t * t;
        const Lanes f1x = (d0x * mm + d1x * mt2 + d2x * tt) * three;
        const Lanes f1y = (d0y * mm + d1y * mt2 + d2y * tt) * three;
        const Lanes f2x = (ax * m + bx * t) * six;
        const Lanes f2y = (ay * m + by * t) * six;
        const Lanes ex = load(cx + i) - load(x + i);
        const Lanes ey = load(cy + i) - load(y + i);
        const Lanes num = ex * f1x + ey * f1y;
        const Lanes den = (f1x * f1x + f1y * f1y) + (ex * f2x + ey * f2y);
        const Lanes v = t - num / den;
        // std::clamp(v, 0, 1): a NaN stays NaN.
        const Lanes clamped = select(v < zero, zero, select(one < v, one, v));
        const Lanes magnitude = (Lanes)((Masks)den & no_sign);
        store(u + i, select(magnitude > tiny, clamped, t));
    }
}

}  // namespace trace
