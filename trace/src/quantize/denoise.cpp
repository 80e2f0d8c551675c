#include "trace/src/quantize/denoise.h"

#include <algorithm>
#include <queue>
#include <span>
#include <utility>

#include "geom/src/equal_run.h"
#include "trace/src/layers/parallel_map.h"

namespace trace {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
// Pixels per band of rows labelled on one worker.
constexpr size_t PIXELS_PER_BAND = size_t{1} << 16;

// A row's stretch of one label: columns [begin, end) and the number of its
// region, NONE where unlabelled. Rows are covered by their runs end to end.
struct Run {
    uint32_t begin;
    uint32_t end;
    uint32_t number;
    uint16_t label;
};

// Regions are kept as the runs of their rows rather than a number per pixel:
// a flat map has few runs, and a map of every pixel's region would be memory
// touched for the first time, which costs more than the work on it.
// Per region, in arrays sized once: the pixel count (0 once merged away), the
// first pixel in scan order and the union-find parent. A region's label is the
// label of its first pixel, which stays unchanged until the write-back.
struct Regions {
    std::vector<std::vector<Run>> band_runs;  // as the bands of rows found them
    std::vector<const Run*> row_runs;         // per row, its runs
    std::vector<uint32_t> row_start;  // per row, the index of its first run; then the run count
    std::vector<uint32_t> size;
    std::vector<uint32_t> head;
    std::vector<uint32_t> parent;

    uint32_t root(uint32_t r) {
        while (parent[r] != r) {
            parent[r] = parent[parent[r]];  // path halving
            r = parent[r];
        }
        return r;
    }

    void join(uint32_t from, uint32_t to) {
        size[to] += size[from];
        size[from] = 0;
        parent[from] = to;
    }

    // Run i, of row y.
    const Run& run(size_t y, uint32_t i) const { return row_runs[y][i - row_start[y]]; }

    // The first run of row y ending after column x.
    uint32_t run_at(size_t y, size_t x) const {
        const Run* first = row_runs[y];
        const Run* last = first + (row_start[y + 1] - row_start[y]);
        const Run* at =
            std::partition_point(first, last, [x](const Run& run) { return run.end <= x; });
        return row_start[y] + static_cast<uint32_t>(at - first);
    }
};

// Sorted by region, equal regions summed.
void compact(std::vector<std::pair<uint32_t, uint64_t>>& contacts) {
    std::sort(contacts.begin(), contacts.end());
    size_t out = 0;
    for (size_t i = 0; i < contacts.size(); ++i) {
        if (out > 0 && contacts[out - 1].first == contacts[i].first) {
            contacts[out - 1].second += contacts[i].second;
        } else {
            contacts[out++] = contacts[i];
        }
    }
    contacts.resize(out);
}

// Regions of a band of rows, numbered on their own: its runs, the union-find
// parents of the provisional numbers, and per number its opening pixel and
// its pixel count.
struct Band {
    size_t first_row = 0;
    std::vector<Run> runs;
    std::vector<uint32_t> row_start;  // per row of the band, its first run
    std::vector<uint32_t> parent;
    std::vector<uint32_t> opened_at;
    std::vector<uint32_t> pixels;
    uint32_t offset = 0;      // of its numbers among all bands'
    uint32_t run_offset = 0;  // of its runs among all bands'
};

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

// The number of a run in a band: the root of the runs above it of its label,
// joined under the smallest, or a new number when there is none. The runs
// above are band.runs[first_above, above_end).
uint32_t number_run(Band& band, size_t& first_above, size_t above_end, size_t begin, size_t end,
                    uint16_t label, uint32_t opening_pixel) {
    const std::vector<Run>& runs = band.runs;
    while (first_above < above_end && runs[first_above].end <= begin) {
        ++first_above;
    }
    uint32_t r = NONE;
    for (size_t j = first_above; j < above_end && runs[j].begin < end; ++j) {
        if (runs[j].label != label) {
            continue;
        }
        const uint32_t a = find_root(band.parent, runs[j].number);
        if (r == NONE || a == r) {
            r = a;
        } else if (a < r) {
            band.parent[r] = a;
            r = a;
        } else {
            band.parent[a] = r;
        }
    }
    if (r == NONE) {
        r = static_cast<uint32_t>(band.parent.size());
        band.parent.push_back(r);
        band.opened_at.push_back(opening_pixel);
        band.pixels.push_back(0);
    }
    return r;
}

// Rows first_row … last_row − 1 labelled as if the band were the whole map,
// a run of one label at a time. A run opens a number when no run of its label
// touches it from above, so the first pixel of a region opens the smallest
// number of its region, and unions keep the smaller number as root.
Band label_band(const LabelMap& labels, size_t width, size_t first_row, size_t last_row) {
    Band band;
    band.first_row = first_row;
    size_t above_begin = 0;
    size_t above_end = 0;
    for (size_t y = first_row; y < last_row; ++y) {
        const uint16_t* row = labels.data() + y * width;
        const size_t here = band.runs.size();
        band.row_start.push_back(static_cast<uint32_t>(here));
        size_t first_above = above_begin;
        for (size_t x = 0; x < width;) {
            const size_t end = geom::equal_run_end(row, x, width);
            const uint16_t label = row[x];
            uint32_t r = NONE;
            if (label != NO_LABEL) {
                r = number_run(band, first_above, above_end, x, end, label,
                               static_cast<uint32_t>(y * width + x));
                band.pixels[r] += static_cast<uint32_t>(end - x);
            }
            band.runs.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(end), r, label});
            x = end;
        }
        above_begin = here;
        above_end = band.runs.size();
        if (y == first_row) {
            // Room for rows like the first: growing one run at a time would
            // copy and fault in the runs several times over.
            band.row_start.reserve(last_row - first_row);
            band.runs.reserve(band.runs.size() * (last_row - first_row) * 5 / 4);
            band.parent.reserve(band.runs.size());
            band.opened_at.reserve(band.runs.size());
            band.pixels.reserve(band.runs.size());
        }
    }
    return band;
}

// Joins the regions that meet where band `lower` starts below band `upper`.
void join_seam(const Band& upper, const Band& lower, std::vector<uint32_t>& parent) {
    const Run* a = upper.runs.data() + upper.row_start.back();
    const Run* a_end = upper.runs.data() + upper.runs.size();
    const Run* b = lower.runs.data();
    const Run* b_end =
        lower.runs.data() + (lower.row_start.size() > 1 ? lower.row_start[1] : lower.runs.size());
    while (a != a_end && b != b_end) {
        if (a->label == b->label && a->label != NO_LABEL) {
            uint32_t ra = find_root(parent, a->number + upper.offset);
            uint32_t rb = find_root(parent, b->number + lower.offset);
            if (ra > rb) {
                std::swap(ra, rb);
            }
            parent[rb] = ra;
        }
        if (a->end < b->end) {
            ++a;
        } else if (b->end < a->end) {
            ++b;
        } else {
            ++a;
            ++b;
        }
    }
}

// Regions numbered in scan order of their first pixel, with their sizes and
// first pixels. Bands of rows are labelled on the workers, then joined where
// a band's first row meets the row above; the bands' numbers follow one
// another in scan order, so the roots in ascending order are the regions in
// the order of their first pixels, whatever the number of bands.
void number_regions(const LabelMap& labels, size_t width, size_t height, size_t threads,
                    Regions& rg) {
    // Bands of a fixed height, whatever the number of workers: a band's runs
    // grow in small steps, where one band as tall as the map would copy
    // them all each time it grows.
    const size_t grain = std::max<size_t>(1, PIXELS_PER_BAND / width);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t first = 0; first < height; first += grain) {
        ranges.push_back({first, std::min(height, first + grain)});
    }
    std::vector<Band> bands =
        parallel_map_on(std::min(threads, available_parallelism()),
                        std::span<const std::pair<size_t, size_t>>(ranges), 0,
                        [&](const int&, const std::pair<size_t, size_t>& r) {
                            return label_band(labels, width, r.first, r.second);
                        });
    std::vector<uint32_t> parent;
    std::vector<uint32_t> opened_at;
    std::vector<uint32_t> pixels;
    uint32_t run_count = 0;
    for (Band& b : bands) {
        b.offset = static_cast<uint32_t>(parent.size());
        b.run_offset = run_count;
        run_count += static_cast<uint32_t>(b.runs.size());
        for (uint32_t a : b.parent) {
            parent.push_back(a + b.offset);
        }
        opened_at.insert(opened_at.end(), b.opened_at.begin(), b.opened_at.end());
        pixels.insert(pixels.end(), b.pixels.begin(), b.pixels.end());
        b.parent = {};
        b.opened_at = {};
        b.pixels = {};
    }
    for (size_t k = 1; k < bands.size(); ++k) {
        join_seam(bands[k - 1], bands[k], parent);
    }
    // A non-root's parent is smaller, so it has its final number already.
    uint32_t regions = 0;
    for (uint32_t a = 0; a < parent.size(); ++a) {
        parent[a] = parent[a] == a ? regions++ : parent[parent[a]];
    }
    rg.size.assign(regions, 0);
    rg.head.assign(regions, 0);
    for (uint32_t a = 0; a < parent.size(); ++a) {
        if (rg.size[parent[a]] == 0) {
            rg.head[parent[a]] = opened_at[a];  // the root, met first
        }
        rg.size[parent[a]] += pixels[a];
    }
    rg.parent.resize(regions);
    for (uint32_t r = 0; r < regions; ++r) {
        rg.parent[r] = r;
    }
    rg.row_runs.resize(height);
    rg.row_start.resize(height + 1);
    rg.row_start[height] = run_count;
    // One number per run: quicker on this thread than starting workers.
    for (Band& b : bands) {
        for (Run& run : b.runs) {
            if (run.number != NONE) {
                run.number = parent[run.number + b.offset];
            }
        }
        for (size_t y = 0; y < b.row_start.size(); ++y) {
            rg.row_runs[b.first_row + y] = b.runs.data() + b.row_start[y];
            rg.row_start[b.first_row + y] = b.row_start[y] + b.run_offset;
        }
    }
    rg.band_runs.reserve(bands.size());
    for (Band& b : bands) {
        rg.band_runs.push_back(std::move(b.runs));
    }
}

// The runs of row y meeting columns [begin, end), each with the columns it
// shares with them.
template <class Fn>
void for_runs_meeting(const Regions& rg, size_t y, uint32_t begin, uint32_t end, Fn&& fn) {
    const uint32_t last = rg.row_start[y + 1];
    for (uint32_t j = rg.run_at(y, begin); j < last && rg.run(y, j).begin < end; ++j) {
        const Run& run = rg.run(y, j);
        fn(j, std::min(end, run.end) - std::max(begin, run.begin));
    }
}

}  // namespace

void denoise_labels(LabelMap& labels, size_t width, size_t height, uint32_t min_size,
                    const std::vector<bool>& protected_labels, size_t threads) {
    denoise_labels_telling(labels, width, height, min_size, protected_labels, threads);
}

std::vector<Relabelled> denoise_labels_telling(LabelMap& labels, size_t width, size_t height,
                                               uint32_t min_size,
                                               const std::vector<bool>& protected_labels,
                                               size_t threads) {
    std::vector<Relabelled> relabelled;
    if (width == 0 || height == 0 || min_size < 2 || height > SIZE_MAX / width) {
        return relabelled;
    }
    const size_t count = width * height;
    if (count != labels.size() || count > 4294967294u) {
        return relabelled;
    }
    Regions rg;
    number_regions(labels, width, height, threads, rg);
    const auto regions = static_cast<uint32_t>(rg.size.size());
    auto label_of = [&](uint32_t r) { return labels[rg.head[r]]; };

    using Entry = std::pair<uint32_t, uint32_t>;  // (size, region)
    // Every step pops one entry and pushes at most one, so the heap never
    // outgrows its first filling.
    std::vector<Entry> specks;
    for (uint32_t r = 0; r < regions; ++r) {
        if (rg.size[r] < min_size) {
            specks.push_back({rg.size[r], r});
        }
    }
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue(std::greater<Entry>(),
                                                                              std::move(specks));

    std::vector<std::pair<uint32_t, uint64_t>> contacts;
    // Per run, whether the region being grown has reached it.
    std::vector<uint8_t> seen(queue.empty() ? 0 : rg.row_start[height], 0);
    std::vector<std::pair<uint16_t, uint64_t>> per_label;
    struct Reached {
        uint32_t run;
        uint32_t row;
    };
    std::vector<Reached> pending;
    while (!queue.empty()) {
        // Plain copies: lambdas below capture r, which a structured binding
        // cannot be before C++20 in every compiler.
        const uint32_t size = queue.top().first;
        const uint32_t r = queue.top().second;
        queue.pop();
        if (rg.size[r] != size) {
            continue;  // stale: the region grew or was merged away
        }
        const uint16_t speck_label = label_of(r);
        if (size >= 4 && speck_label < protected_labels.size() && protected_labels[speck_label]) {
            continue;
        }
        // A merged region stays 4-connected, so its runs are reached from
        // the run of its first pixel through runs of the same root. Each
        // pair of neighbouring pixels across its border is one contact.
        contacts.clear();
        size_t threshold = 4096;
        const auto head_row = static_cast<uint32_t>(rg.head[r] / width);
        pending.assign(1, {rg.run_at(head_row, rg.head[r] % width), head_row});
        seen[pending[0].run] = 1;
        auto reach = [&](uint32_t j, uint32_t row, uint64_t shared) {
            const uint32_t nr = rg.run(row, j).number;
            if (nr == NONE) {
                return;
            }
            const uint32_t root = rg.root(nr);
            if (root != r) {
                contacts.push_back({root, shared});
            } else if (seen[j] == 0) {
                seen[j] = 1;
                pending.push_back({j, row});
            }
        };
        for (size_t k = 0; k < pending.size(); ++k) {
            const uint32_t i = pending[k].run;
            const uint32_t y = pending[k].row;
            const Run run = rg.run(y, i);
            if (i > rg.row_start[y]) {
                reach(i - 1, y, 1);
            }
            if (i + 1 < rg.row_start[y + 1]) {
                reach(i + 1, y, 1);
            }
            if (y > 0) {
                for_runs_meeting(rg, y - 1, run.begin, run.end,
                                 [&](uint32_t j, uint32_t shared) { reach(j, y - 1, shared); });
            }
            if (y + 1 < height) {
                for_runs_meeting(rg, y + 1, run.begin, run.end,
                                 [&](uint32_t j, uint32_t shared) { reach(j, y + 1, shared); });
            }
            if (contacts.size() >= threshold) {
                compact(contacts);
                threshold = std::max(threshold, 2 * contacts.size());
            }
        }
        for (const Reached& p : pending) {
            seen[p.run] = 0;
        }
        compact(contacts);
        if (contacts.empty()) {
            continue;  // touches only unlabelled pixels and the border
        }
        per_label.clear();
        for (const auto& [root, n] : contacts) {
            uint16_t l = label_of(root);
            auto it = std::find_if(per_label.begin(), per_label.end(),
                                   [&](const auto& e) { return e.first == l; });
            if (it == per_label.end()) {
                per_label.push_back({l, n});
            } else {
                it->second += n;
            }
        }
        uint16_t target_label = per_label[0].first;
        uint64_t best = per_label[0].second;
        for (const auto& [l, n] : per_label) {
            if (n > best || (n == best && l < target_label)) {
                target_label = l;
                best = n;
            }
        }
        uint32_t target = NONE;
        for (const auto& [root, n] : contacts) {
            if (label_of(root) != target_label) {
                continue;
            }
            // contacts are in ascending region order: strictly larger wins
            if (target == NONE || rg.size[root] > rg.size[target]) {
                target = root;
            }
        }
        rg.join(r, target);
        for (const auto& [root, n] : contacts) {
            if (root != target && label_of(root) == target_label) {
                rg.join(root, target);
            }
        }
        if (rg.size[target] < min_size) {
            queue.push({rg.size[target], target});
        }
    }

    // Only regions merged into one of another label change; a root keeps
    // its label, so every region's new label is known before any is written.
    std::vector<uint16_t> new_label(regions);
    bool changed = false;
    for (uint32_t r = 0; r < regions; ++r) {
        new_label[r] = label_of(rg.root(r));
        changed = changed || new_label[r] != label_of(r);
    }
    if (!changed) {
        return relabelled;
    }
    for (size_t y = 0; y < height; ++y) {
        uint16_t* row = labels.data() + y * width;
        for (uint32_t i = rg.row_start[y]; i < rg.row_start[y + 1]; ++i) {
            const Run& run = rg.run(y, i);
            if (run.number != NONE && new_label[run.number] != run.label) {
                geom::fill_run(row, run.begin, run.end, new_label[run.number]);
                relabelled.push_back(
                    {y * width + run.begin, y * width + run.end, run.label, new_label[run.number]});
            }
        }
    }
    return relabelled;
}

}  // namespace trace
