/*
 * Finds colours that fill real spots of pure, opaque pixels yet lie far from every palette colour,
 * and returns up to six of them as additions, plus blends that sit between an added colour and
 * another colour. find_rare_colors runs the steps in order. candidate_cells picks far grid cells,
 * group_candidates clusters them, and measure_groups flood-fills each cluster's pixels.
 * accepted_records then filters and ranks the clusters, mark_blends turns thin clusters on the rim
 * into blends, and rare_output picks the output. Group ids link cells to pixels through group_of
 * and pixel_group. refine_with_rare separately moves the first `base` palette entries toward their
 * nearest cells.
 */
#include "trace/src/quantize/rare.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "trace/src/quantize/palette.h"

namespace trace {

namespace {

// Compared against dist_sq, so this is a squared threshold; every nearness test in this file uses
// it.
constexpr double NEAR_SQ = 2.5 * 2.5;  // Oklab distance below 2.5
// Group ids are stored as uint16_t, and this cap keeps them well below NO_GROUP.
constexpr size_t MAX_GROUPS = 64;
// Caps out.added in rare_output; blends are not counted against it.
constexpr size_t MAX_ADDED = 6;
constexpr uint16_t NO_GROUP = 0xFFFF;

// members arrive in descending weight order, so front() is the heaviest cell, the seed. A group is
// only created together with its first member, so members is never empty. The counters are filled
// by measure_groups.
struct Group {
    std::vector<CellColor> members;
    uint64_t largest_component = 0;
    // Number of components with more than 3 pixels.
    uint64_t spots = 0;
    // Pixels not on the image border whose four neighbours all belong to the same group.
    uint64_t interior = 0;
    uint64_t pixels = 0;
    bool touches_rim = false;
};

// weight is the group's summed cell weight and color is its weighted mean colour.
struct Record {
    uint64_t largest_component = 0;
    double weight = 0.0;
    RgbF color{};
    size_t group = 0;
    bool thin = false;  // touches the rim with at most 3 interior pixels
    // Set by mark_blends. A blend never becomes an addition and is kept only if its end R was
    // added.
    bool blend = false;
    std::optional<size_t> end_r;  // record position
    std::optional<size_t> end_o;  // end index (palette index or palette size + record position)
    bool both_ends = false;
};

// Where m projects onto the segment a→b and whether it lies on its middle part
// close enough to count as a mixture of the two.
bool is_mixture(const RgbF& m, const RgbF& a, const RgbF& b) {
    // Worked example: a=(0,0,0), b=(100,0,0), m=(50,5,0) gives dd=10000, t=0.5, off=(0,5,0),
    // squared length 25 < 144, so m is a mixture.
    RgbF d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // If a and b are equal, no segment exists, and the test fails.
    if (!(dd > 0.0)) {
        return false;
    }
    double t = ((m[0] - a[0]) * d[0] + (m[1] - a[1]) * d[1] + (m[2] - a[2]) * d[2]) / dd;
    // Only the middle 76% of the segment counts; m=(5,0,0) in the example gives t=0.05 and fails.
    if (!(t >= 0.12 && t <= 0.88)) {
        return false;
    }
    RgbF off{m[0] - a[0] - t * d[0], m[1] - a[1] - t * d[1], m[2] - a[2] - t * d[2]};
    return off[0] * off[0] + off[1] * off[1] + off[2] * off[2] < 144.0;
}

// The picture as find_rare_colors reads it.
struct Picture {
    // px holds 4 bytes per pixel with alpha last, and n is the pixel count. The reference members
    // bind to the caller's objects, so a Picture lives only inside find_rare_colors.
    const uint8_t* px = nullptr;
    size_t w = 0;
    size_t h = 0;
    size_t n = 0;
    const std::vector<uint8_t>& pure;
    const std::vector<uint8_t>& fringe;
    const ColorRange& range;

    // Maps a pixel's RGB to its grid cell within `range`; group_of is indexed by this value.
    uint32_t cell_of(size_t i) const {
        return grid_cell(range, px[i * 4], px[i * 4 + 1], px[i * 4 + 2]);
    }
};

// Grid cells of the pure pixels, their Oklab colours, and the cells far from
// every palette colour and from the heaviest cell nearest each, heaviest first.
struct Candidates {
    std::vector<CellColor> cells;
    std::vector<Lab> cell_lab;
    // Indexes into cells.
    std::vector<size_t> order;
};

Candidates candidate_cells(const Picture& pic, const std::vector<Lab>& pal_lab) {
    Candidates out;
    {
        // The grid is scoped so that it is released once its cell list is taken.
        ColorGrid grid;
        for (size_t i = 0; i < pic.n; ++i) {
            if (is_opaque(pic.px[i * 4 + 3]) && pic.pure[i]) {
                grid.add(pic.cell_of(i), pic.px[i * 4], pic.px[i * 4 + 1], pic.px[i * 4 + 2]);
            }
        }
        out.cells = grid.cell_list();
    }
    const std::vector<CellColor>& cells = out.cells;
    std::vector<Lab>& cell_lab = out.cell_lab;
    cell_lab.reserve(cells.size());
    // For each palette colour, the heaviest cell whose nearest palette colour it is. On equal
    // weight the earlier cell stays.
    std::vector<std::optional<size_t>> rep(pal_lab.size());
    for (size_t j = 0; j < cells.size(); ++j) {
        cell_lab.push_back(oklab(cells[j].rgb()));
        size_t near = nearest_oklab(pal_lab, cell_lab[j]);
        if (!rep[near] || cells[j].weight > cells[*rep[near]].weight) {
            rep[near] = j;
        }
    }
    // A candidate must be far from every palette colour and also from each of these representative
    // cells.
    std::vector<Lab> refs = pal_lab;
    for (const auto& r : rep) {
        if (r) {
            refs.push_back(cell_lab[*r]);
        }
    }
    for (size_t j = 0; j < cells.size(); ++j) {
        bool far = std::all_of(refs.begin(), refs.end(),
                               [&](const Lab& r) { return dist_sq(r, cell_lab[j]) >= NEAR_SQ; });
        if (far) {
            out.order.push_back(j);
        }
    }
    // Stable, so cells of equal weight keep the grid's cell-list order.
    std::stable_sort(out.order.begin(), out.order.end(),
                     [&](size_t a, size_t b) { return cells[a].weight > cells[b].weight; });
    return out;
}

// Candidates near the first member of a group join it; at most MAX_GROUPS
// groups. group_of gives each member cell its group.
std::vector<Group> group_candidates(const Candidates& c, std::vector<uint16_t>& group_of) {
    std::vector<Group> groups;
    std::vector<Lab> group_lab;  // Oklab of each group's first member
    group_of.assign(GRID_CELLS, NO_GROUP);
    // Greedy clustering: j joins the first group whose seed is nearer than NEAR_SQ. Only seeds are
    // compared, so two members of one group may be farther apart than that.
    for (size_t j : c.order) {
        size_t g = 0;
        while (g < groups.size() && !(dist_sq(group_lab[g], c.cell_lab[j]) < NEAR_SQ)) {
            ++g;
        }
        if (g == groups.size()) {
            // Once 64 groups exist, a candidate far from every seed is dropped, and its cell stays
            // NO_GROUP.
            if (groups.size() >= MAX_GROUPS) {
                continue;
            }
            groups.emplace_back();
            group_lab.push_back(c.cell_lab[j]);
        }
        groups[g].members.push_back(c.cells[j]);
        group_of[c.cells[j].cell] = static_cast<uint16_t>(g);
    }
    return groups;
}

// Per group over the pixels: its 4-connected spots, their interior pixels,
// and whether any touches the rim.
void measure_groups(const Picture& pic, const std::vector<uint16_t>& pixel_group,
                    std::vector<Group>& groups) {
    const size_t w = pic.w;
    const size_t h = pic.h;
    std::vector<uint8_t> visited(pic.n, 0);
    std::vector<size_t> stack;
    // Each unvisited pixel of a group starts a depth-first fill over same-group 4-neighbours, so a
    // group can have several components.
    for (size_t i = 0; i < pic.n; ++i) {
        uint16_t g = pixel_group[i];
        if (g == NO_GROUP || visited[i]) {
            continue;
        }
        Group& grp = groups[g];
        uint64_t area = 0;
        visited[i] = 1;
        stack.assign(1, i);
        while (!stack.empty()) {
            size_t q = stack.back();
            stack.pop_back();
            ++area;
            size_t x = q % w;
            size_t y = q / w;
            bool inner = x > 0 && x + 1 < w && y > 0 && y + 1 < h;
            size_t nb[4];
            int cnt = 0;
            if (x > 0)
                nb[cnt++] = q - 1;
            if (x + 1 < w)
                nb[cnt++] = q + 1;
            if (y > 0)
                nb[cnt++] = q - w;
            if (y + 1 < h)
                nb[cnt++] = q + w;
            for (int k = 0; k < cnt; ++k) {
                // A neighbour in another group or in NO_GROUP clears inner. The border test above
                // already excludes edge pixels.
                if (pixel_group[nb[k]] != g) {
                    inner = false;
                } else if (!visited[nb[k]]) {
                    visited[nb[k]] = 1;
                    stack.push_back(nb[k]);
                }
            }
            if (inner) {
                ++grp.interior;
            }
            // Checked per popped pixel until set. Any opaque pixel in the 3x3 window, the pixel
            // itself included, with a zero fringe entry marks the group.
            if (!grp.touches_rim) {
                for (size_t yy = y > 0 ? y - 1 : 0; yy <= std::min(h - 1, y + 1); ++yy) {
                    for (size_t xx = x > 0 ? x - 1 : 0; xx <= std::min(w - 1, x + 1); ++xx) {
                        size_t r = yy * w + xx;
                        if (is_opaque(pic.px[r * 4 + 3]) && !pic.fringe[r]) {
                            grp.touches_rim = true;
                        }
                    }
                }
            }
        }
        grp.pixels += area;
        grp.largest_component = std::max(grp.largest_component, area);
        // Example: components of 2, 5 and 9 pixels give spots 2, largest_component 9 and pixels
        // 16.
        if (area > 3) {
            ++grp.spots;
        }
    }
}

// Groups that dominate their colour, form a real spot and are no thin
// mixture of two palette colours, largest spot first.
std::vector<Record> accepted_records(const std::vector<Group>& groups,
                                     const std::vector<RgbF>& palette) {
    std::vector<Record> records;
    for (size_t g = 0; g < groups.size(); ++g) {
        const Group& grp = groups[g];
        double total = 0.0, sr = 0.0, sg = 0.0, sb = 0.0;
        for (const CellColor& c : grp.members) {
            total += c.weight;
            sr += c.weight * c.r;
            sg += c.weight * c.g;
            sb += c.weight * c.b;
        }
        // The seed must carry at least half the group's weight (6 of 10 passes, 4 of 10 fails).
        // The group also needs a component of 8 or more pixels or at least 3 spots.
        double seed = grp.members.front().weight;
        if (!(total > 0.0) || !(seed >= 0.5 * total) ||
            !(grp.largest_component >= 8 || grp.spots >= 3)) {
            continue;
        }
        RgbF m{sr / total, sg / total, sb / total};
        bool mixture = false;
        // Tests the mean colour against every unordered pair of palette colours and stops at the
        // first mixture found.
        for (size_t i = 0; i < palette.size() && !mixture; ++i) {
            for (size_t j = i + 1; j < palette.size() && !mixture; ++j) {
                mixture = is_mixture(m, palette[i], palette[j]);
            }
        }
        // A mixture survives only with at least 4 interior pixels.
        if (mixture && grp.interior < 4) {
            continue;
        }
        Record rec;
        rec.largest_component = grp.largest_component;
        rec.weight = total;
        rec.color = m;
        rec.group = g;
        rec.thin = grp.touches_rim && grp.interior <= 3;
        records.push_back(rec);
    }
    // Ranked by largest spot, then weight, then colour, so equal records still get a fixed order.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (a.largest_component != b.largest_component) {
            return a.largest_component > b.largest_component;
        }
        if (a.weight != b.weight) {
            return a.weight > b.weight;
        }
        return a.color < b.color;
    });
    return records;
}

// A colour a thin record could be a mixture of: a palette colour or another
// record's colour.
struct End {
    RgbF color;
    size_t index;  // palette index, or palette size + record position
};

// Per pair of ends the record is a mixture of: how many of the group's pixels
// see both ends (or blends standing for them) among their neighbours.
std::vector<uint64_t> pair_counts(const Picture& pic, const std::vector<uint16_t>& pixel_group,
                                  const std::vector<Record>& records, const Record& rec,
                                  const std::vector<End>& ends,
                                  const std::vector<std::pair<size_t, size_t>>& pairs) {
    const size_t w = pic.w;
    const size_t h = pic.h;
    // Colour list: ends, the record itself, then earlier blends standing
    // for their end R when that is one of the ends.
    constexpr size_t NO_END = SIZE_MAX;
    std::vector<Lab> list_lab;
    std::vector<size_t> stands_for;
    for (size_t e = 0; e < ends.size(); ++e) {
        list_lab.push_back(oklab(ends[e].color));
        stands_for.push_back(e);
    }
    list_lab.push_back(oklab(rec.color));
    stands_for.push_back(NO_END);
    // Records already made blends join the list. A pixel nearest one counts as that blend's end R
    // when R's colour is among the ends, and otherwise as nothing.
    for (size_t r = 0; r < records.size(); ++r) {
        if (!records[r].blend) {
            continue;
        }
        list_lab.push_back(oklab(records[r].color));
        size_t s = NO_END;
        // end_r is always set on a blend record.
        const RgbF& r_color = records[*records[r].end_r].color;
        for (size_t e = 0; e < ends.size(); ++e) {
            if (ends[e].color == r_color) {
                s = e;
                break;
            }
        }
        stands_for.push_back(s);
    }
    std::vector<uint64_t> pair_count(pairs.size(), 0);
    std::vector<uint8_t> marked(ends.size());
    const uint16_t g = static_cast<uint16_t>(rec.group);
    // Only pixels of the record's own group are examined, each with its 3x3 window.
    for (size_t i = 0; i < pic.n; ++i) {
        if (pixel_group[i] != g) {
            continue;
        }
        std::fill(marked.begin(), marked.end(), 0);
        size_t x = i % w;
        size_t y = i / w;
        for (size_t yy = y > 0 ? y - 1 : 0; yy <= std::min(h - 1, y + 1); ++yy) {
            for (size_t xx = x > 0 ? x - 1 : 0; xx <= std::min(w - 1, x + 1); ++xx) {
                size_t q = yy * w + xx;
                const uint8_t* qp = pic.px + q * 4;
                if (!is_opaque(qp[3])) {
                    continue;
                }
                Lab ql = oklab(qp[0], qp[1], qp[2]);
                size_t best = nearest_oklab(list_lab, ql);
                // A neighbour with a nonzero fringe entry counts however far it is from its
                // nearest list colour; any other neighbour must be nearer than NEAR_SQ.
                if (!pic.fringe[q] && !(dist_sq(list_lab[best], ql) < NEAR_SQ)) {
                    continue;
                }
                // A neighbour nearest the record's own colour marks no end.
                if (stands_for[best] != NO_END) {
                    marked[stands_for[best]] = 1;
                }
            }
        }
        for (size_t p = 0; p < pairs.size(); ++p) {
            if (marked[pairs[p].first] && marked[pairs[p].second]) {
                ++pair_count[p];
            }
        }
    }
    return pair_count;
}

// Thin colours along the rim: better explained as a mixture of two colours
// that occur around them? Such a record becomes a blend of its ends.
void mark_blends(const Picture& pic, const std::vector<uint16_t>& pixel_group,
                 const std::vector<Group>& groups, const std::vector<RgbF>& palette,
                 std::vector<Record>& records) {
    const size_t pal_n = palette.size();
    // Walks from the lowest-ranked record upward. A record turned into a blend is then no longer
    // an end for the higher-ranked records examined after it.
    for (size_t ri = records.size(); ri-- > 0;) {
        Record& rec = records[ri];
        if (!rec.thin) {
            continue;
        }
        std::vector<End> ends;
        // Ends are rebuilt for each thin record because the set of blends changes as the loop goes
        // on.
        for (size_t i = 0; i < pal_n; ++i) {
            ends.push_back({palette[i], i});
        }
        for (size_t r = 0; r < records.size(); ++r) {
            if (r != ri && !records[r].blend) {
                ends.push_back({records[r].color, pal_n + r});
            }
        }
        std::vector<std::pair<size_t, size_t>> pairs;  // positions in `ends`
        for (size_t a = 0; a < ends.size(); ++a) {
            for (size_t b = a + 1; b < ends.size(); ++b) {
                if (is_mixture(rec.color, ends[a].color, ends[b].color)) {
                    pairs.push_back({a, b});
                }
            }
        }
        // A thin record that is no mixture of any two ends stays an ordinary record.
        if (pairs.empty()) {
            continue;
        }
        const std::vector<uint64_t> pair_count =
            pair_counts(pic, pixel_group, records, rec, ends, pairs);
        const uint64_t group_pixels = groups[rec.group].pixels;
        Lab m_lab = oklab(rec.color);
        bool kept = false;
        double kept_d = 0.0;
        size_t kept_r = 0, kept_o = 0;  // positions in `ends`
        for (size_t p = 0; p < pairs.size(); ++p) {
            // A pair needs at least one pixel and at least 1/32 of the group's pixels seeing both
            // ends. For example, a group of 320 pixels needs 10.
            if (pair_count[p] == 0 || pair_count[p] * 32 < group_pixels) {
                continue;
            }
            size_t ea = pairs[p].first, eb = pairs[p].second;
            std::pair<size_t, size_t> orient[2] = {{ea, eb}, {eb, ea}};
            // Both orientations are tried, but end R must be a record. A pair of two palette
            // colours therefore never yields a blend.
            for (const auto& [r_end, o_end] : orient) {
                if (ends[r_end].index < pal_n) {
                    continue;
                }
                const RgbF& rc = ends[r_end].color;
                const RgbF& oc = ends[o_end].color;
                RgbF d{rc[0] - oc[0], rc[1] - oc[1], rc[2] - oc[2]};
                double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (!(dd > 0.0)) {
                    continue;
                }
                double t = ((rec.color[0] - oc[0]) * d[0] + (rec.color[1] - oc[1]) * d[1] +
                            (rec.color[2] - oc[2]) * d[2]) /
                           dd;
                // t runs from O toward R. With O=(0,0,0), R=(100,0,0) and colour (60,0,0), t=0.6
                // passes; with colour (30,0,0), t=0.3 fails.
                if (!(t >= 0.45)) {
                    continue;
                }
                // Among the passing orientations, the R nearest the record's colour in Oklab wins,
                // and ties keep the first one found.
                double dr = dist_sq(oklab(rc), m_lab);
                if (!kept || dr < kept_d) {
                    kept = true;
                    kept_d = dr;
                    kept_r = r_end;
                    kept_o = o_end;
                }
            }
        }
        if (!kept) {
            continue;
        }
        // ends[kept_r].index is at least pal_n here, so this is the position of a record.
        size_t r_pos = ends[kept_r].index - pal_n;
        rec.blend = true;
        rec.end_r = r_pos;
        rec.end_o = ends[kept_o].index;
        // End O is only used when end R has a component of 8 or more pixels and is thin; otherwise
        // both output ends point at R.
        rec.both_ends = records[r_pos].largest_component >= 8 && records[r_pos].thin;
    }
}

// Up to MAX_ADDED distinct colours of the records that are no blends, and
// the blends whose ends made it.
RareColors rare_output(const std::vector<Record>& records, const std::vector<RgbF>& palette) {
    RareColors out;
    const size_t pal_n = palette.size();
    std::vector<Lab> added_lab;
    // Records come in rank order, so larger spots are added first. A colour near an earlier
    // addition is skipped, and nothing is added after six.
    for (const Record& rec : records) {
        if (rec.blend || out.added.size() >= MAX_ADDED) {
            continue;
        }
        Lab l = oklab(rec.color);
        bool far = std::all_of(added_lab.begin(), added_lab.end(),
                               [&](const Lab& a) { return dist_sq(a, l) >= NEAR_SQ; });
        if (far) {
            out.added.push_back(rec.color);
            added_lab.push_back(l);
        }
    }
    auto index_in_added = [&](const RgbF& c) -> std::optional<size_t> {
        for (size_t i = 0; i < out.added.size(); ++i) {
            if (out.added[i] == c) {
                return i;
            }
        }
        return std::nullopt;
    };
    // Looks in the palette first, then among the additions, which sit after the palette in the
    // combined numbering.
    auto full_index = [&](const RgbF& c) -> std::optional<size_t> {
        for (size_t i = 0; i < pal_n; ++i) {
            if (palette[i] == c) {
                return i;
            }
        }
        if (auto a = index_in_added(c)) {
            return pal_n + *a;
        }
        return std::nullopt;
    };
    for (const Record& rec : records) {
        if (!rec.blend) {
            continue;
        }
        const RgbF& r_color = records[*rec.end_r].color;
        // A blend whose end R was not added is dropped.
        if (!index_in_added(r_color)) {
            continue;
        }
        BlendEntry entry;
        entry.color = rec.color;
        // This always has a value, because index_in_added just found r_color.
        entry.end_a = *full_index(r_color);
        entry.end_b = entry.end_a;
        if (rec.both_ends) {
            size_t o = *rec.end_o;
            if (o < pal_n) {
                entry.end_b = o;
            } else {
                // If end O is a record whose colour was not added, the whole blend is dropped, not
                // reduced to one end.
                auto b = index_in_added(records[o - pal_n].color);
                if (!b) {
                    continue;
                }
                entry.end_b = pal_n + *b;
            }
        }
        out.blends.push_back(entry);
    }
    return out;
}

}  // namespace

RareColors find_rare_colors(const RgbaImage& image, const std::vector<uint8_t>& pure,
                            const std::vector<uint8_t>& fringe, const ColorRange& range,
                            const std::vector<RgbF>& palette) {
    // An invalid image, an empty palette or masks of the wrong length give an empty result.
    const size_t n = image.valid() ? size_t(image.pixel_count()) : 0;
    if (palette.empty() || n == 0 || pure.size() != n || fringe.size() != n) {
        return {};
    }
    const Picture pic{image.pixels.data(), image.width, image.height, n, pure, fringe, range};
    std::vector<Lab> pal_lab;
    for (const RgbF& c : palette) {
        pal_lab.push_back(oklab(c));
    }
    std::vector<uint16_t> group_of;
    std::vector<Group> groups = group_candidates(candidate_cells(pic, pal_lab), group_of);
    if (groups.empty()) {
        return {};
    }
    std::vector<uint16_t> pixel_group(n);
    for (size_t i = 0; i < n; ++i) {
        // Transparent or impure pixels get no group, so measure_groups and pair_counts skip them.
        pixel_group[i] =
            !is_opaque(pic.px[i * 4 + 3]) || !pure[i] ? NO_GROUP : group_of[pic.cell_of(i)];
    }
    measure_groups(pic, pixel_group, groups);
    std::vector<Record> records = accepted_records(groups, palette);
    mark_blends(pic, pixel_group, groups, palette, records);
    return rare_output(records, palette);
}

std::vector<RgbF> refine_with_rare(const std::vector<CellColor>& cells, std::vector<RgbF> palette,
                                   size_t base) {
    // With no cells or no palette, the palette is returned unchanged.
    if (cells.empty() || palette.empty()) {
        return palette;
    }
    const std::vector<Lab> cell_lab = cells_oklab(cells);
    std::vector<Lab> pal_lab;
    std::vector<std::array<double, 4>> sums;
    // Each of four rounds reassigns cells to the current palette, then moves each entry below
    // `base` to the mean stored in sums, with index 0 as the divisor. Entries from `base` on are
    // passed along but never moved, and an entry whose divisor is 0 keeps its colour.
    for (int pass = 0; pass < 4; ++pass) {
        sum_nearest_cells(cells, cell_lab, palette, pal_lab, sums);
        for (size_t i = 0; i < std::min(base, palette.size()); ++i) {
            if (sums[i][0] > 0.0) {
                palette[i] = {sums[i][1] / sums[i][0], sums[i][2] / sums[i][0],
                              sums[i][3] / sums[i][0]};
            }
        }
    }
    return palette;
}

}  // namespace trace
