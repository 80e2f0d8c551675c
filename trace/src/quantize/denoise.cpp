#include "trace/src/quantize/denoise.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

#include "geom/src/large_pages.h"

namespace trace {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;

// Per region, in arrays sized once: the pixel count (0 once merged away), the
// first pixel in scan order and the union-find parent. A region's label is the
// label of its first pixel, which stays unchanged until the write-back.
struct Regions {
    std::vector<uint32_t> region_of;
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
};

template <class Fn>
void for_neighbours(uint32_t p, size_t width, size_t count, Fn&& fn) {
    size_t x = p % width;
    if (x > 0)
        fn(p - 1);
    if (x + 1 < width)
        fn(p + 1);
    if (p >= width)
        fn(static_cast<uint32_t>(p - width));
    if (p + width < count)
        fn(static_cast<uint32_t>(p + width));
}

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

}  // namespace

void denoise_labels(LabelMap& labels, size_t width, size_t height, uint32_t min_size,
                    const std::vector<bool>& protected_labels) {
    if (width == 0 || height == 0 || min_size < 2 || height > SIZE_MAX / width) {
        return;
    }
    const size_t count = width * height;
    if (count != labels.size() || count > 4294967294u) {
        return;
    }
    Regions rg;
    // Every pixel is appended once, so the map is never cleared first.
    geom::reserve_on_large_pages(rg.region_of, count);

    // Regions are numbered in scan order of their first pixel. Two passes with
    // union-find over provisional numbers keep the working memory to the map
    // itself, whatever the size of a region. The first pixel of a region always
    // opens a provisional number, the smallest of its region, and unions keep
    // the smaller number as root, so roots in ascending order are the regions
    // in the order of their first pixels.
    std::vector<uint32_t> provisional;
    auto find = [&](uint32_t a) {
        while (provisional[a] != a) {
            provisional[a] = provisional[provisional[a]];
            a = provisional[a];
        }
        return a;
    };
    std::vector<uint32_t>& region_of = rg.region_of;
    for (size_t y = 0, p = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x, ++p) {
            const uint16_t label = labels[p];
            if (label == NO_LABEL) {
                region_of.push_back(NONE);
                continue;
            }
            const bool left = x != 0 && labels[p - 1] == label;
            const bool up = y != 0 && labels[p - width] == label;
            if (left && up) {
                uint32_t a = find(region_of[p - 1]);
                uint32_t b = find(region_of[p - width]);
                if (a > b) {
                    std::swap(a, b);
                }
                provisional[b] = a;
                region_of.push_back(a);
            } else if (left) {
                region_of.push_back(region_of[p - 1]);
            } else if (up) {
                region_of.push_back(region_of[p - width]);
            } else {
                const auto fresh = static_cast<uint32_t>(provisional.size());
                region_of.push_back(fresh);
                provisional.push_back(fresh);
            }
        }
    }
    // A non-root's parent is smaller, so it has its final number already.
    uint32_t regions = 0;
    for (uint32_t a = 0; a < provisional.size(); ++a) {
        provisional[a] = provisional[a] == a ? regions++ : provisional[provisional[a]];
    }
    // Final numbers, sizes and first pixels in one sweep.
    std::vector<uint32_t> pending;
    rg.size.assign(regions, 0);
    rg.head.assign(regions, 0);
    rg.parent.resize(regions);
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t& r = region_of[p];
        if (r == NONE) {
            continue;
        }
        r = provisional[r];
        if (rg.size[r]++ == 0) {
            rg.head[r] = p;
        }
    }
    provisional = {};
    for (uint32_t r = 0; r < regions; ++r) {
        rg.parent[r] = r;
    }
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
    std::vector<bool> seen(queue.empty() ? 0 : count, false);
    std::vector<std::pair<uint16_t, uint64_t>> per_label;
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
        // A merged region stays 4-connected, so its pixels are reached from
        // its first pixel through pixels of the same root.
        contacts.clear();
        size_t threshold = 4096;
        pending.assign(1, rg.head[r]);
        seen[rg.head[r]] = true;
        for (size_t k = 0; k < pending.size(); ++k) {
            for_neighbours(pending[k], width, count, [&](uint32_t q) {
                uint32_t nr = rg.region_of[q];
                if (nr == NONE) {
                    return;
                }
                uint32_t root = rg.root(nr);
                if (root != r) {
                    contacts.push_back({root, 1});
                } else if (!seen[q]) {
                    seen[q] = true;
                    pending.push_back(q);
                }
            });
            if (contacts.size() >= threshold) {
                compact(contacts);
                threshold = std::max(threshold, 2 * contacts.size());
            }
        }
        for (uint32_t p : pending) {
            seen[p] = false;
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

    // Only regions merged into one of another label change: each is
    // rewritten by flooding it from its first pixel, the rest stays as it is.
    for (uint32_t r = 0; r < regions; ++r) {
        if (rg.parent[r] == r) {
            continue;
        }
        const uint16_t from = label_of(r);
        const uint16_t to = label_of(rg.root(r));
        if (from == to) {
            continue;
        }
        labels[rg.head[r]] = to;
        pending.assign(1, rg.head[r]);
        while (!pending.empty()) {
            const uint32_t p = pending.back();
            pending.pop_back();
            for_neighbours(p, width, count, [&](uint32_t q) {
                if (rg.region_of[q] == r && labels[q] == from) {
                    labels[q] = to;
                    pending.push_back(q);
                }
            });
        }
    }
}

}  // namespace trace
