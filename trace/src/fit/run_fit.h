#pragma once

// Fitting of one run of outline points between two corners: a straight line,
// a circular arc or a smoothed cubic chain, plus the smoothing, line and
// circle fits that outline restoration shares.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "trace/src/fit/cubic_fit.h"
#include "trace/src/params/params.h"

namespace trace {

// Counters the fitting stages add to; callers create it zeroed.
struct FitStats {
    uint64_t hard_corners = 0;
    uint64_t straight_runs = 0;
    uint64_t arc_runs = 0;
    uint64_t full_circles = 0;
    uint64_t fallbacks = 0;
    bool operator==(const FitStats&) const = default;
};

struct LineFit {
    Point centre;     // centroid of the points
    Point direction;  // unit, pointing along the run
    double residual = 0.0;
};

struct CircleFit {
    Point centre;
    double radius = 0.0;
    double residual = 0.0;
};

// Normalised Gaussian weights for offsets −r … r.
std::vector<double> gaussian_kernel(double sigma);

// Gaussian smoothing of a closed ring (indices wrap); sigma in samples.
std::vector<Point> smooth_ring(const std::vector<Point>& points, double sigma);
// Gaussian smoothing of an open run; the end points stay where they are.
std::vector<Point> smooth_run(const std::vector<Point>& points, double sigma);

std::optional<LineFit> fit_line(const std::vector<Point>& points);
std::optional<CircleFit> fit_circle(const std::vector<Point>& points);

// Total signed angle the points turn through about centre (radians).
double arc_turn(const std::vector<Point>& points, Point centre);

// (start angle, start angle + total signed turn of the points about centre).
std::pair<double, double> arc_sweep(const std::vector<Point>& points, Point centre);

// Cubics approximating the arc, one per quarter turn or less (1 to 64).
std::vector<CubicSegment> arc_segments(Point centre, double radius, double start, double end);

// Fits one run and appends its segments to out; sigma is the smoothing width
// in samples. A run that cannot be fitted appends nothing.
void fit_run(const std::vector<Point>& points, const FitSettings& settings, FitStats& stats,
             std::vector<CubicSegment>& out, double sigma);

}  // namespace trace
