#pragma once

// The window layer: one SDL2 window with an OpenGL context and Dear ImGui,
// redrawn on demand.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "src/app/piattaforma/frame.h"
#include "src/base/result.h"

namespace pelorin {

struct WindowOptions {
    std::string title;
    std::string app_id;
    RgbaImage icon;
    int width = 1360;
    int height = 860;
    int min_width = 900;
    int min_height = 600;
};

enum class FontStyle : uint8_t { Regular, Bold, Mono };

// The fonts of the atlas; `get` picks the loaded size nearest to the one asked.
class Fonts {
public:
    ImFont* get(FontStyle style, float size) const;
    ImFont* regular() const { return get(FontStyle::Regular, BASE_SIZE); }

    static constexpr float BASE_SIZE = 14.0f;

    struct Entry {
        FontStyle style;
        float size;
        ImFont* font;
    };
    std::vector<Entry> entries;
};

// The window's font files by name ("DejaVuSans.ttf"), as the atlas takes them.
using FontFiles = std::map<std::string, std::vector<uint8_t>>;

// The font files of `folder`, each only when it holds a whole font.
FontFiles read_font_files(const std::filesystem::path& folder);

// Builds the atlas of the current context for a zoom factor: glyphs are
// rasterised at their on-screen pixel size and shown at 1 / zoom, so text
// stays sharp at every zoom. A face whose file is not in `files` gets the
// toolkit's own font, and so does every face when the toolkit cannot build
// the atlas from them.
void build_fonts(Fonts& fonts, float zoom, const FontFiles& files);

// The same from the fonts of the window's font folder.
void build_fonts(Fonts& fonts, float zoom);

// One frame as the program sees it.
struct Frame {
    FrameInput input;
    WindowCommands& commands;
    TextureStore& textures;
    const Fonts& fonts;
    Clock::time_point now;
};

class AppHooks {
public:
    virtual ~AppHooks() = default;
    virtual void update(Frame& frame) = 0;
    virtual void on_exit() = 0;
};

using CreateApp = std::function<std::unique_ptr<AppHooks>(Frame& first_frame)>;

// Opens the window and runs until it closes. A start failure (no display, no
// OpenGL) is returned as text; the window is gone by then.
Result<Done> run_event_loop(const WindowOptions& options, const CreateApp& create);

// The texture id as ImGui wants it.
inline ImTextureID imgui_texture(const Texture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.id()));
}

}  // namespace pelorin
