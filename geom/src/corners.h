#pragma once

// Corner treatment: sharp corners of subpaths become a rounded arc, a
// concave arc centred on the corner, or a straight cut, while the rest of
// every segment stays on its old curve.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/src/bezier.h"
#include "geom/src/path_types.h"

namespace geom {

// One byte; values other than Rounded and Concave cut the corner straight.
enum class CornerKind : uint8_t { Rounded = 0, Concave = 1, Cut = 2 };

struct CornerRecord {
    Cubic incoming_reversed;  // corner, its in-handle, previous out-handle, previous point
    Cubic outgoing;           // corner, its out-handle, next in-handle, next point
    Point corner;
    Point d;           // unit direction leaving the corner backwards along the incoming segment
    Point e;           // unit direction leaving the corner along the outgoing segment
    size_t index = 0;  // global anchor index
    double incoming_length = 0.0;
    double outgoing_length = 0.0;
    size_t previous_index = 0;
    size_t next_index = 0;
};

// Anchors are numbered globally across a subpath list; `global_offset` is the
// global index of the subpath's anchor 0. None when the anchor is no corner.
std::optional<CornerRecord> corner_record(const Subpath& s, size_t anchor, size_t global_offset);

// Distance from the corner to where a treatment of radius r starts on each arm.
double corner_setback(const CornerRecord& r, double radius);

// One usable radius per record (records in ascending index order); radii are
// indexed by global anchor index, missing entries meaning 0.
std::vector<double> corner_radius_limits(const std::vector<CornerRecord>& records,
                                         const std::vector<double>& radii);

struct CornerCut {
    Point a;           // cut point on the incoming segment
    Point b;           // cut point on the outgoing segment
    Point handle_a;    // handle leaving A
    Point handle_b;    // handle arriving at B
    double t_a = 0.0;  // on the reversed incoming segment, from the corner
    double t_b = 0.0;  // on the outgoing segment, from the corner
};

// The treatment of one corner with a usable radius above 1e-9.
CornerCut corner_geometry(const CornerRecord& r, CornerKind kind, double radius);

struct SegmentHandles {
    Point out_handle;  // new out-handle at the segment's start
    Point in_handle;   // new in-handle at its end
};
// For each segment of `s`, its handles after trimming to the cuts; `cuts` is
// indexed by the subpath's own anchor index (missing entries: uncut).
std::vector<SegmentHandles> trimmed_segment_handles(
    const Subpath& s, const std::vector<std::optional<CornerCut>>& cuts);

struct CorneredPaths {
    std::vector<Subpath> subpaths;
    // Per output subpath, the global source anchor index of each output anchor.
    std::vector<std::vector<size_t>> sources;
};

// radii and kinds are indexed by global anchor index; missing radii are 0,
// missing kinds Rounded.
CorneredPaths apply_corners(const std::vector<Subpath>& subpaths, const std::vector<double>& radii,
                            const std::vector<CornerKind>& kinds);

// The rectangle of corners a and b with its four corners treated (order:
// top left, top right, bottom right, bottom left).
std::vector<Subpath> cornered_rectangle_subpaths(Point a, Point b,
                                                 const std::array<double, 4>& radii,
                                                 const std::array<CornerKind, 4>& kinds);

}  // namespace geom
