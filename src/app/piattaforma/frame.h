// piattaforma: the services the system gives: window and frame, clipboard, folders and settings,
// hand-off files, desktop entry, embedded pictures.
#pragma once

// What one frame of the window gives the program and what the program may ask
// of the window, without any window code: the per-frame logic is tested with
// stand-ins for these.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

using Clock = std::chrono::steady_clock;

enum class Key : uint8_t {
    Other,
    Escape,
    Enter,
    Delete,
    Minus,
    Plus,
    Equals,
    Num0,
    Num1,
    A,
    C,
    O,
    S,
    V,
    X,
    Y,
    Z,
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

struct InputEvent {
    enum class Kind : uint8_t { Copy, Cut, Paste, Text, KeyPress };
    Kind kind = Kind::KeyPress;
    Key key = Key::Other;  // KeyPress only
    Modifiers modifiers;
    bool repeat = false;
};

// Everything the window layer gathered since the previous frame, in order.
struct FrameInput {
    bool close_requested = false;
    std::vector<InputEvent> events;
    std::vector<std::string> dropped_paths;
    Modifiers modifiers;  // held now
};

enum class Cursor : uint8_t { Default, Hand, Grabbing, Crosshair, Text };

class WindowCommands {
public:
    virtual ~WindowCommands() = default;
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    virtual void unminimise() = 0;
    virtual void focus() = 0;
    virtual void request_attention() = 0;
    virtual void cancel_close() = 0;  // keep the window after this frame's close request
    virtual void close() = 0;         // close the window after this frame
    virtual float zoom_factor() const = 0;
    virtual void set_zoom_factor(float zoom) = 0;  // from the next frame on
    virtual void set_cursor(Cursor cursor) = 0;    // for this frame
};

struct TextureOptions {
    bool nearest_magnify = false;  // sharp pixels when zoomed in
    bool mipmaps = false;          // linear mipmapped minification
    bool repeat = false;           // else clamp at the edges
};

// Uploads pictures for drawing. Ids are never 0.
class TextureStore {
public:
    virtual ~TextureStore() = default;
    virtual uint64_t create(const std::string& name, const RgbaImage& image,
                            TextureOptions options) = 0;
    virtual void replace(uint64_t id, const RgbaImage& image) = 0;
    virtual void destroy(uint64_t id) = 0;
    // Longest side a texture may have.
    virtual uint32_t max_side() const { return 8192; }
};

// An uploaded picture; dropping the handle frees it.
class Texture {
public:
    Texture() = default;
    Texture(TextureStore& store, const std::string& name, const RgbaImage& image,
            TextureOptions options)
        : store_(&store),
          id_(store.create(name, image, options)),
          width_(image.width),
          height_(image.height),
          name_(name) {}
    Texture(Texture&& o) noexcept { *this = std::move(o); }
    Texture& operator=(Texture&& o) noexcept {
        if (this != &o) {
            release();
            store_ = o.store_;
            id_ = o.id_;
            width_ = o.width_;
            height_ = o.height_;
            name_ = std::move(o.name_);
            o.store_ = nullptr;
            o.id_ = 0;
        }
        return *this;
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() { release(); }

    // Same size: contents replaced in place.
    void replace(const RgbaImage& image) {
        if (store_ && id_) {
            store_->replace(id_, image);
        }
    }

    uint64_t id() const { return id_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::string& name() const { return name_; }

private:
    void release() {
        if (store_ && id_) {
            store_->destroy(id_);
        }
        store_ = nullptr;
        id_ = 0;
    }
    TextureStore* store_ = nullptr;
    uint64_t id_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::string name_;
};

}  // namespace pelorin
