#include "trace/src/contour/components.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "geom/src/large_pages.h"

namespace trace {

namespace {

bool mask_size_ok(const std::vector<uint8_t>& mask, uint32_t width, uint32_t height) {
    return uint64_t{width} * height == mask.size();
}

// Masks too large for 32-bit pixel indices: flooded from each first pixel.
ComponentLabels label_by_flooding(const std::vector<uint8_t>& mask, uint32_t width,
                                  uint32_t height) {
    ComponentLabels out;
    const size_t n = mask.size();
    out.component_of.assign(n, NO_COMPONENT);
    std::vector<size_t> stack;
    for (size_t start = 0; start < n; ++start) {
        if (mask[start] == 0 || out.component_of[start] != NO_COMPONENT) {
            continue;
        }
        const auto number = static_cast<uint32_t>(out.pixel_counts.size());
        out.component_of[start] = number;
        stack.push_back(start);
        uint64_t count = 0;
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            ++count;
            const size_t x = i % width;
            const size_t y = i / width;
            auto visit = [&](size_t j) {
                if (mask[j] != 0 && out.component_of[j] == NO_COMPONENT) {
                    out.component_of[j] = number;
                    stack.push_back(j);
                }
            };
            if (x > 0)
                visit(i - 1);
            if (x + 1 < width)
                visit(i + 1);
            if (y > 0)
                visit(i - width);
            if (y + 1 < height)
                visit(i + width);
        }
        out.pixel_counts.push_back(count);
    }
    return out;
}

}  // namespace

ComponentLabels label_components(const std::vector<uint8_t>& mask, uint32_t width,
                                 uint32_t height) {
    ComponentLabels out;
    if (!mask_size_ok(mask, width, height)) {
        return out;
    }
    if (mask.size() >= NO_COMPONENT) {
        return label_by_flooding(mask, width, height);
    }
    // Union-find over pixel indices kept in component_of itself. Every set's
    // root is its smallest index, the component's first pixel in row-major
    // order, so numbering the roots in scan order numbers the components as
    // a scan that floods each one from its first pixel would. One array, read
    // and written in order, whatever the shape of the components.
    const size_t n = mask.size();
    std::vector<uint32_t>& parent = out.component_of;
    geom::reserve_on_large_pages(parent, n);
    auto root = [&](uint32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    for (size_t y = 0, i = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x, ++i) {
            if (mask[i] == 0) {
                parent.push_back(NO_COMPONENT);
                continue;
            }
            const bool left = x > 0 && mask[i - 1] != 0;
            const bool up = y > 0 && mask[i - width] != 0;
            if (!left && !up) {
                parent.push_back(uint32_t(i));
            } else if (left != up) {
                parent.push_back(root(uint32_t(left ? i - 1 : i - width)));
            } else {
                const uint32_t a = root(uint32_t(i - 1));
                const uint32_t b = root(uint32_t(i - width));
                const uint32_t r = std::min(a, b);
                parent[std::max(a, b)] = r;
                parent.push_back(r);
            }
        }
    }
    // Every parent lies before its pixel, a root only at itself. In scan
    // order the parent has already been replaced by its component number
    // (a root's number given when it is met), so one pass numbers everything.
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = parent[i];
        if (p == NO_COMPONENT) {
            continue;
        }
        if (p == i) {
            parent[i] = uint32_t(out.pixel_counts.size());
            out.pixel_counts.push_back(1);
        } else {
            parent[i] = parent[p];
            ++out.pixel_counts[parent[i]];
        }
    }
    return out;
}

std::vector<ComponentOutline> trace_contours(const std::vector<uint8_t>& mask, uint32_t width,
                                             uint32_t height) {
    if (!mask_size_ok(mask, width, height) || mask.empty()) {
        return {};
    }
    return trace_contours(mask, width, height, label_components(mask, width, height));
}

namespace {

// From pixel i (not in the first row) on, skips whole words of eight pixels
// with no pixel inside below one outside: no top edge starts there.
size_t next_top_edge(const uint8_t* mask, size_t i, size_t width, size_t count) {
    for (; i + 8 <= count; i += 8) {
        uint64_t here = 0;
        uint64_t above = 0;
        std::memcpy(&here, mask + i, 8);
        std::memcpy(&above, mask + i - width, 8);
        // A byte of here & ~above is non-zero where here is and above is zero.
        if ((here & ~above) != 0) {
            break;
        }
    }
    return i;
}

// The pixels of a mask, a byte each.
struct MaskGrid {
    const uint8_t* mask;
    size_t width;
    size_t count;

    bool inside(int64_t x, int64_t y) const {
        return mask[static_cast<size_t>(y) * width + static_cast<size_t>(x)] != 0;
    }
    // From pixel i on, the first that may start a top edge.
    size_t next_start(size_t i) const {
        return i < width ? i : next_top_edge(mask, i, width, count);
    }
    // Whether pixel i starts one: inside, with the pixel above outside.
    bool starts_at(size_t i) const { return mask[i] != 0 && (i < width || mask[i - width] == 0); }
};

// The pixels of a layer of a label map, with the layer's runs: a top edge
// starts where a run is not under a run of the row above, so only the runs
// are swept to find them.
struct LabelGrid {
    const uint16_t* labels;
    size_t stride;
    const uint8_t* member;
    const RunComponents* components;
    size_t width;
    size_t count;
    // Cursors of the row asked last: its run and the run above.
    size_t row = SIZE_MAX;
    size_t run = 0;
    size_t above = 0;

    bool inside(int64_t x, int64_t y) const {
        return member[labels[static_cast<size_t>(y) * stride + static_cast<size_t>(x)]] != 0;
    }
    // The first pixel from i on that starts a top edge, asked for in
    // increasing order of i.
    size_t next_start(size_t i) {
        const std::vector<MaskRun>& runs = components->runs;
        const std::vector<size_t>& row_begin = components->row_begin;
        while (i < count) {
            const size_t y = i / width;
            size_t x = i % width;
            if (y != row) {
                row = y;
                run = row_begin[y];
                above = y > 0 ? row_begin[y - 1] : 0;
            }
            while (run < row_begin[y + 1] && runs[run].x1 <= x) {
                ++run;
            }
            if (run == row_begin[y + 1]) {
                i = (y + 1) * width;
                continue;
            }
            x = std::max<size_t>(x, runs[run].x0);
            if (y == 0) {
                return x;
            }
            while (above < row_begin[y] && runs[above].x1 <= x) {
                ++above;
            }
            if (above < row_begin[y] && runs[above].x0 <= x) {
                i = y * width + runs[above].x1;  // covered from above up to there
                continue;
            }
            return y * width + x;
        }
        return count;
    }
    bool starts_at(size_t) const { return true; }
};

// The outlines of the grid's components; component_at(i) gives the component
// of pixel i, asked in increasing order of i.
template <class Grid, class ComponentAt>
std::vector<ComponentOutline> walk_outlines(Grid& grid, uint32_t width, uint32_t height,
                                            const std::vector<uint64_t>& pixel_counts,
                                            ComponentAt&& component_at) {
    std::vector<ComponentOutline> result;
    const size_t components = pixel_counts.size();
    std::vector<std::optional<Contour>> outers(components);
    std::vector<std::vector<Contour>> holes(components);
    const size_t count = size_t{width} * height;
    // One bit per pixel: whether its top edge has been walked.
    std::vector<uint64_t> visited((count + 63) / 64, 0);
    auto is_visited = [&](size_t i) { return (visited[i / 64] >> (i % 64)) & 1u; };
    auto mark = [&](size_t i) { visited[i / 64] |= uint64_t{1} << (i % 64); };

    const int64_t w = width;
    const int64_t h = height;
    auto inside = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && grid.inside(x, y);
    };
    // Headings: right, down, left, up (y down); turning right is +1.
    static constexpr int64_t DX[4] = {1, 0, -1, 0};
    static constexpr int64_t DY[4] = {0, 1, 0, -1};
    const uint64_t max_steps = 4 * (uint64_t{width} + 1) * (uint64_t{height} + 1);

    for (size_t i = 0; i < count; ++i) {
        i = grid.next_start(i);
        if (i >= count) {
            break;
        }
        // A trace starts on a top edge: inside, with the pixel above outside.
        if (!grid.starts_at(i) || is_visited(i)) {
            continue;
        }
        const int64_t x = static_cast<int64_t>(i % width);
        const int64_t y = static_cast<int64_t>(i / width);
        const uint32_t c = component_at(i);
        if (c >= components) {
            continue;  // numbers of another mask
        }
        mark(i);

        Contour contour;
        contour.points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        int64_t px = x, py = y;
        int64_t cx = x + 1, cy = y;
        int heading = 0;
        int64_t area = 0;
        for (uint64_t step = 0; step < max_steps; ++step) {
            area += px * cy - py * cx;
            int64_t rx, ry, lx, ly;  // ahead-right and ahead-left pixels
            switch (heading) {
                case 0:
                    rx = cx;
                    ry = cy;
                    lx = cx;
                    ly = cy - 1;
                    break;
                case 1:
                    rx = cx - 1;
                    ry = cy;
                    lx = cx;
                    ly = cy;
                    break;
                case 2:
                    rx = cx - 1;
                    ry = cy - 1;
                    lx = cx - 1;
                    ly = cy;
                    break;
                default:
                    rx = cx;
                    ry = cy - 1;
                    lx = cx - 1;
                    ly = cy - 1;
                    break;
            }
            int next;
            if (!inside(rx, ry)) {
                next = (heading + 1) & 3;
            } else if (!inside(lx, ly)) {
                next = heading;
            } else {
                next = (heading + 3) & 3;
            }
            if (cx == x && cy == y && next == 0) {
                break;
            }
            if (next == 0) {
                mark(static_cast<size_t>(cy * w + cx));
            }
            if (next != heading) {
                contour.points.push_back({static_cast<int32_t>(cx), static_cast<int32_t>(cy)});
            }
            heading = next;
            px = cx;
            py = cy;
            cx += DX[heading];
            cy += DY[heading];
        }
        contour.doubled_area = area;
        if (area > 0) {
            outers[c] = std::move(contour);
        } else {
            holes[c].push_back(std::move(contour));
        }
    }

    for (size_t c = 0; c < components; ++c) {
        if (outers[c]) {
            result.push_back({std::move(*outers[c]), std::move(holes[c]), pixel_counts[c]});
        }
    }
    return result;
}

}  // namespace

std::vector<ComponentOutline> trace_contours(const std::vector<uint8_t>& mask, uint32_t width,
                                             uint32_t height, const ComponentLabels& labels) {
    if (!mask_size_ok(mask, width, height) || mask.empty() ||
        labels.component_of.size() != mask.size()) {
        return {};
    }
    MaskGrid grid{mask.data(), width, mask.size()};
    return walk_outlines(grid, width, height, labels.pixel_counts,
                         [&](size_t i) { return labels.component_of[i]; });
}

namespace {

// The component of pixel i from the runs; pixels are asked in scan order, so
// one cursor through the runs finds them.
struct RunCursor {
    const RunComponents* components;
    uint32_t width;
    size_t run = 0;

    uint32_t operator()(size_t i) {
        const size_t y = i / width;
        const auto x = static_cast<uint32_t>(i % width);
        run = std::max(run, components->row_begin[y]);
        while (run < components->runs.size() && components->runs[run].x1 <= x) {
            ++run;
        }
        return run < components->runs.size() ? components->runs[run].component : NO_COMPONENT;
    }
};

}  // namespace

std::vector<ComponentOutline> trace_contours(const std::vector<uint8_t>& mask, uint32_t width,
                                             uint32_t height, const RunComponents& components) {
    if (!mask_size_ok(mask, width, height) || mask.empty() ||
        components.row_begin.size() != size_t{height} + 1) {
        return {};
    }
    MaskGrid grid{mask.data(), width, mask.size()};
    return walk_outlines(grid, width, height, components.pixel_counts,
                         RunCursor{&components, width});
}

std::vector<ComponentOutline> trace_contours(const uint16_t* labels, size_t stride,
                                             const std::vector<uint8_t>& member, uint32_t width,
                                             uint32_t height, const RunComponents& components) {
    if (labels == nullptr || width == 0 || height == 0 || stride < width ||
        member.size() <= 0xFFFF || components.row_begin.size() != size_t{height} + 1) {
        return {};
    }
    LabelGrid grid{labels, stride, member.data(), &components, width, size_t{width} * height};
    return walk_outlines(grid, width, height, components.pixel_counts,
                         RunCursor{&components, width});
}

}  // namespace trace
