/*
 * Test doubles for TextureStore and WindowCommands. FakeTextures hands out rising ids, keeps each
 * live texture's size, options and upload count, and counts creates and replaces. FakeCommands
 * records each window call as a string and keeps the earliest timed repaint asked for. Tests read
 * and set the public fields directly.
 */
#pragma once

// Stand-ins for the window layer: a texture store that only remembers what
// was uploaded, and window commands that record what was asked.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/app/piattaforma/frame.h"

namespace pelorin::fake {

class FakeTextures final : public TextureStore {
public:
    struct Entry {
        std::string name;
        uint32_t width = 0;
        uint32_t height = 0;
        TextureOptions options;
        // A create counts as the first upload; each replace adds one.
        int uploads = 1;
    };
    uint64_t create(const std::string& name, const RgbaImage& image,
                    TextureOptions options) override {
        // Ids start at 1 and are not reused after destroy.
        uint64_t id = next_id++;
        live[id] = Entry{name, image.width, image.height, options, 1};
        ++creates;
        return id;
    }
    void replace(uint64_t id, const RgbaImage& image) override {
        auto it = live.find(id);
        // Replacing an unknown or destroyed id changes no entry but still counts in replaces.
        if (it != live.end()) {
            it->second.width = image.width;
            it->second.height = image.height;
            ++it->second.uploads;
        }
        ++replaces;
    }
    void destroy(uint64_t id) override { live.erase(id); }
    // Tests may lower side_limit to force the tiling or scaling the caller does for large images.
    uint32_t max_side() const override { return side_limit; }

    std::map<uint64_t, Entry> live;
    uint64_t next_id = 1;
    int creates = 0;
    int replaces = 0;
    uint32_t side_limit = 16384;
};

class FakeCommands final : public WindowCommands {
public:
    void request_repaint() override { repaint_now = true; }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        // Keeps the shortest delay asked for: 50 ms then 20 ms leaves 20; 20 then 50 also leaves
        // 20.
        if (!repaint_after || delay < *repaint_after) {
            repaint_after = delay;
        }
    }
    void unminimise() override { calls.push_back("unminimise"); }
    void focus() override { calls.push_back("focus"); }
    void request_attention() override { calls.push_back("attention"); }
    void cancel_close() override { calls.push_back("cancel_close"); }
    void close() override { calls.push_back("close"); }
    // Returns zoom, which set_zoom_factor leaves alone; the asked-for value goes to wanted_zoom.
    float zoom_factor() const override { return zoom; }
    void set_zoom_factor(float z) override {
        calls.push_back("zoom");
        wanted_zoom = z;
    }
    void set_cursor(Cursor) override {}

    bool repaint_now = false;
    std::optional<std::chrono::milliseconds> repaint_after;
    std::vector<std::string> calls;
    float zoom = 1.0f;
    std::optional<float> wanted_zoom;
};

}  // namespace pelorin::fake
