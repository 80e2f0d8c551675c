#include "trace/src/quantize/denoise.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace trace {

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;

struct Region {
    uint32_t size = 0;  // 0 once merged away
    uint32_t head = 0;  // first pixel found
    uint32_t parent = 0;
    uint16_t label = 0;  // the label it was found with
};

struct Regions {
    std::vector<uint32_t> region_of;
    std::vector<Region> list;

    uint32_t root(uint32_t r) {
        while (list[r].parent != r) {
            list[r].parent = list[list[r].parent].parent;  // path halving
            r = list[r].parent;
        }
        return r;
    }

    void join(uint32_t from, uint32_t to) {
        list[to].size += list[from].size;
        list[from].size = 0;
        list[from].parent = to;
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
    rg.region_of.assign(count, NONE);

    // A region's pixels are found breadth-first; `pending` is the queue.
    std::vector<uint32_t> pending;
    for (uint32_t start = 0; start < count; ++start) {
        if (labels[start] == NO_LABEL || rg.region_of[start] != NONE) {
            continue;
        }
        const uint32_t r = static_cast<uint32_t>(rg.list.size());
        const uint16_t label = labels[start];
        rg.region_of[start] = r;
        pending.assign(1, start);
        for (size_t k = 0; k < pending.size(); ++k) {
            for_neighbours(pending[k], width, count, [&](uint32_t q) {
                if (rg.region_of[q] == NONE && labels[q] == label) {
                    rg.region_of[q] = r;
                    pending.push_back(q);
                }
            });
        }
        rg.list.push_back({static_cast<uint32_t>(pending.size()), start, r, label});
    }

    using Entry = std::pair<uint32_t, uint32_t>;  // (size, region)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (uint32_t r = 0; r < rg.list.size(); ++r) {
        if (rg.list[r].size < min_size) {
            queue.push({rg.list[r].size, r});
        }
    }

    std::vector<std::pair<uint32_t, uint64_t>> contacts;
    std::vector<bool> seen(count, false);
    std::vector<std::pair<uint16_t, uint64_t>> per_label;
    while (!queue.empty()) {
        auto [size, r] = queue.top();
        queue.pop();
        Region& speck = rg.list[r];
        if (speck.size != size) {
            continue;  // stale: the region grew or was merged away
        }
        if (size >= 4 && speck.label < protected_labels.size() && protected_labels[speck.label]) {
            continue;
        }
        // A merged region stays 4-connected, so its pixels are reached from
        // its first pixel through pixels of the same root.
        contacts.clear();
        size_t threshold = 4096;
        pending.assign(1, speck.head);
        seen[speck.head] = true;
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
            uint16_t l = rg.list[root].label;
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
            if (rg.list[root].label != target_label) {
                continue;
            }
            // contacts are in ascending region order: strictly larger wins
            if (target == NONE || rg.list[root].size > rg.list[target].size) {
                target = root;
            }
        }
        rg.join(r, target);
        for (const auto& [root, n] : contacts) {
            if (root != target && rg.list[root].label == target_label) {
                rg.join(root, target);
            }
        }
        if (rg.list[target].size < min_size) {
            queue.push({rg.list[target].size, target});
        }
    }

    for (size_t p = 0; p < count; ++p) {
        uint32_t r = rg.region_of[p];
        if (r != NONE) {
            labels[p] = rg.list[rg.root(r)].label;
        }
    }
}

}  // namespace trace
