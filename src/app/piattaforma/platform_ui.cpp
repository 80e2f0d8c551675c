#include "src/app/piattaforma/platform_ui.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "src/app/piattaforma/start_failure.h"
#include "src/app/piattaforma/system_locale.h"
#include "src/testo/window_font_check.h"
#include "src/app/piattaforma/window_system.h"
#include "src/base/path_text.h"
#include "src/ops/area_shrink.h"

namespace pelorin {

namespace {

// The program's own texts: Latin with Italian letters, punctuation (– … • ·),
// × and the few symbols the interface draws as text (↔ ↺ ↻ ≈ ✖).
const ImWchar OWN_TEXT_RANGES[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2190, 0x21FF,
    0x2248, 0x2248, 0x2716, 0x2716, 0x25A0, 0x25CF, 0,
};

// Names and typed text as well: every letter of the European scripts the
// bundled fonts have, so that "foto α.png" and "foto β.png" do not both read
// "foto ?.png".
const ImWchar ANY_TEXT_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x024F,  // Latin Extended A and B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2010, 0x2027,  // dashes, quotes, bullets, "…"
    0x20A0, 0x20CF,  // currency signs
    0x2190, 0x21FF,  // arrows
    0x2248, 0x2248,  // ≈
    0x25A0, 0x25CF,  // squares and circles
    0x2716, 0x2716,  // ✖
    0,
};

struct FontSpec {
    FontStyle style;
    const char* file;
    float size;
    const ImWchar* ranges;
};

// Only the faces that draw names, paths and typed text (the body text and the
// chooser's small captions) hold every letter: each face at each size is
// rasterised into the atlas, and the whole set for all eleven would take the
// atlas from 8 to 32 MiB and its build from 0.15 to 0.4 s (twice that at the
// largest text size), paid again on every change of the text size.
constexpr FontSpec FONT_SPECS[] = {
    {FontStyle::Regular, "DejaVuSans.ttf", Fonts::BASE_SIZE,
     ANY_TEXT_RANGES},  // first: ImGui's default
    {FontStyle::Regular, "DejaVuSans.ttf", 12.0f, ANY_TEXT_RANGES},
    {FontStyle::Regular, "DejaVuSans.ttf", 16.0f, OWN_TEXT_RANGES},
    {FontStyle::Regular, "DejaVuSans.ttf", 18.0f, OWN_TEXT_RANGES},
    {FontStyle::Regular, "DejaVuSans.ttf", 20.0f, OWN_TEXT_RANGES},
    {FontStyle::Regular, "DejaVuSans.ttf", 28.0f, OWN_TEXT_RANGES},
    {FontStyle::Bold, "DejaVuSans-Bold.ttf", 14.0f, OWN_TEXT_RANGES},
    {FontStyle::Bold, "DejaVuSans-Bold.ttf", 18.0f, OWN_TEXT_RANGES},
    {FontStyle::Bold, "DejaVuSans-Bold.ttf", 22.0f, OWN_TEXT_RANGES},
    {FontStyle::Bold, "DejaVuSans-Bold.ttf", 28.0f, OWN_TEXT_RANGES},
    {FontStyle::Mono, "DejaVuSansMono.ttf", 13.0f, OWN_TEXT_RANGES},
};

Key key_of(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return Key::Minus;
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            return Key::Plus;
        case SDLK_EQUALS:
            return Key::Equals;
        case SDLK_0:
        case SDLK_KP_0:
            return Key::Num0;
        case SDLK_1:
        case SDLK_KP_1:
            return Key::Num1;
        case SDLK_a:
            return Key::A;
        case SDLK_c:
            return Key::C;
        case SDLK_o:
            return Key::O;
        case SDLK_s:
            return Key::S;
        case SDLK_v:
            return Key::V;
        case SDLK_x:
            return Key::X;
        case SDLK_y:
            return Key::Y;
        case SDLK_z:
            return Key::Z;
        default:
            return Key::Other;
    }
}

Modifiers modifiers_of(Uint16 mod) {
    Modifiers m;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.alt = (mod & KMOD_ALT) != 0;
    return m;
}

using GenerateMipmapFn = void (*)(GLenum);

class GlTextures final : public TextureStore {
public:
    GlTextures() {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side_);
        if (max_side_ <= 0) {
            max_side_ = 2048;
        }
        generate_mipmap_ =
            reinterpret_cast<GenerateMipmapFn>(SDL_GL_GetProcAddress("glGenerateMipmap"));
    }
    ~GlTextures() override {
        for (auto& [id, opts] : options_) {
            GLuint name = static_cast<GLuint>(id);
            glDeleteTextures(1, &name);
        }
    }

    uint64_t create(const std::string&, const RgbaImage& image, TextureOptions options) override {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) {
            return 0;
        }
        options_[name] = options;
        ++generation_;
        glBindTexture(GL_TEXTURE_2D, name);
        GLint wrap = options.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                        options.nearest_magnify ? GL_NEAREST : GL_LINEAR);
        bool mip = options.mipmaps && generate_mipmap_ != nullptr;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        upload(name, image);
        return name;
    }

    void replace(uint64_t id, const RgbaImage& image) override {
        if (options_.count(id)) {
            ++generation_;
            upload(static_cast<GLuint>(id), image);
        }
    }

    // Grows with every change of a texture's pixels, so a frame whose draw
    // commands are unchanged still shows new contents.
    uint64_t generation() const { return generation_; }

    void destroy(uint64_t id) override {
        ++generation_;
        if (options_.erase(id)) {
            GLuint name = static_cast<GLuint>(id);
            glDeleteTextures(1, &name);
        }
    }

    uint32_t max_side() const override { return static_cast<uint32_t>(max_side_); }

private:
    // Pictures beyond the GL size limit are shown scaled down, not refused;
    // the open image never comes here that large (it has a display copy), so
    // a cheap sampling whose cost follows the texture's size will do.
    void upload(GLuint name, const RgbaImage& image) {
        const RgbaImage* src = &image;
        RgbaImage scaled;
        uint32_t max_side = static_cast<uint32_t>(max_side_);
        if (image.width > max_side || image.height > max_side) {
            double s = double(max_side) / double(std::max(image.width, image.height));
            uint32_t w = std::max<uint32_t>(1, uint32_t(std::floor(image.width * s)));
            uint32_t h = std::max<uint32_t>(1, uint32_t(std::floor(image.height * s)));
            scaled = sample_nearest(image, std::min(w, max_side), std::min(h, max_side));
            src = &scaled;
        }
        if (!src->valid() || src->empty()) {
            return;
        }
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(src->width), GLsizei(src->height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, src->pixels.data());
        if (options_[name].mipmaps && generate_mipmap_) {
            generate_mipmap_(GL_TEXTURE_2D);
        }
    }

    GLint max_side_ = 0;
    uint64_t generation_ = 0;
    GenerateMipmapFn generate_mipmap_ = nullptr;
    std::unordered_map<uint64_t, TextureOptions> options_;
};

class SdlCommands final : public WindowCommands {
public:
    explicit SdlCommands(SDL_Window* window) : window_(window) {}

    void request_repaint() override { wake_at(Clock::now()); }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        wake_at(Clock::now() + delay);
    }
    void unminimise() override { SDL_RestoreWindow(window_); }
    void focus() override { SDL_RaiseWindow(window_); }
    void request_attention() override { SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY); }
    void cancel_close() override { close_cancelled_ = true; }
    void close() override { close_ordered_ = true; }
    float zoom_factor() const override { return zoom_; }
    void set_zoom_factor(float zoom) override {
        if (std::isfinite(zoom) && zoom > 0.0f) {
            wanted_zoom_ = zoom;
        }
    }
    void set_cursor(Cursor cursor) override { cursor_ = cursor; }

    // Loop side.
    void begin_frame() {
        close_cancelled_ = false;
        cursor_ = Cursor::Default;
    }
    void wake_at(Clock::time_point t) {
        if (!next_wake_ || t < *next_wake_) {
            next_wake_ = t;
        }
    }
    std::optional<Clock::time_point> take_wake() {
        auto w = next_wake_;
        next_wake_.reset();
        return w;
    }
    bool close_cancelled() const { return close_cancelled_; }
    bool close_ordered() const { return close_ordered_; }
    Cursor cursor() const { return cursor_; }
    float zoom_ = 1.0f;
    float wanted_zoom_ = 1.0f;

private:
    SDL_Window* window_;
    std::optional<Clock::time_point> next_wake_;
    bool close_cancelled_ = false;
    bool close_ordered_ = false;
    Cursor cursor_ = Cursor::Default;
};

}  // namespace

FontFiles read_font_files(const std::filesystem::path& folder) {
    FontFiles files;
    for (const FontSpec& spec : FONT_SPECS) {
        if (files.count(spec.file) == 0) {
            // Read and checked here rather than by the toolkit, which aborts
            // on a file it cannot open and trusts the bytes of one it can.
            if (auto bytes = read_window_font(folder / path_from_text(spec.file))) {
                files.emplace(spec.file, std::move(*bytes));
            }
        }
    }
    return files;
}

namespace {

// One face for each spec, from its file or the toolkit's own font; whether
// the atlas was built.
bool add_fonts_and_build(Fonts& fonts, float zoom, const FontFiles& files) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // As high as the glyphs need, not the next power of two: at the largest
    // text size that would double the texture for a few rows.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    fonts.entries.clear();
    for (const FontSpec& spec : FONT_SPECS) {
        ImFontConfig cfg;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        ImFont* font = nullptr;
        if (auto it = files.find(spec.file); it != files.end() && !it->second.empty()) {
            // The atlas takes the bytes over.
            void* data = IM_ALLOC(it->second.size());
            std::memcpy(data, it->second.data(), it->second.size());
            font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(it->second.size()),
                                              spec.size * zoom, &cfg, spec.ranges);
        }
        if (font == nullptr) {
            ImFontConfig def;
            def.SizePixels = spec.size * zoom;
            font = atlas.AddFontDefault(&def);
        }
        fonts.entries.push_back({spec.style, spec.size, font});
    }
    return atlas.Build() && atlas.IsBuilt();
}

}  // namespace

void build_fonts(Fonts& fonts, float zoom, const FontFiles& files) {
    // Without a built atlas the toolkit stops at the next frame.
    if (!add_fonts_and_build(fonts, zoom, files)) {
        add_fonts_and_build(fonts, zoom, {});
    }
    ImGui::GetIO().FontGlobalScale = 1.0f / zoom;
}

void build_fonts(Fonts& fonts, float zoom) {
    build_fonts(fonts, zoom, read_font_files(window_font_folder()));
}

namespace {

// A fingerprint of everything a frame draws: when it matches the frame on
// screen, painting it again (in software GL, most of an idle frame's cost)
// can be skipped.
uint64_t draw_data_fingerprint(const ImDrawData* dd, uint64_t texture_generation) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    };
    mix(&texture_generation, sizeof texture_generation);
    if (dd == nullptr) {
        return h;
    }
    mix(&dd->DisplayPos, sizeof dd->DisplayPos);
    mix(&dd->DisplaySize, sizeof dd->DisplaySize);
    mix(&dd->FramebufferScale, sizeof dd->FramebufferScale);
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        mix(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
            bool callback = cmd.UserCallback != nullptr;
            mix(&callback, sizeof callback);
        }
    }
    return h;
}

void apply_cursor(Cursor c) {
    static SDL_Cursor* cursors[5] = {};
    SDL_SystemCursor kind = SDL_SYSTEM_CURSOR_ARROW;
    switch (c) {
        case Cursor::Default:
            return;  // ImGui's own choice
        case Cursor::Hand:
            kind = SDL_SYSTEM_CURSOR_HAND;
            break;
        case Cursor::Grabbing:
            kind = SDL_SYSTEM_CURSOR_SIZEALL;
            break;
        case Cursor::Crosshair:
            kind = SDL_SYSTEM_CURSOR_CROSSHAIR;
            break;
        case Cursor::Text:
            kind = SDL_SYSTEM_CURSOR_IBEAM;
            break;
    }
    SDL_Cursor*& cur = cursors[static_cast<int>(c)];
    if (cur == nullptr) {
        cur = SDL_CreateSystemCursor(kind);
    }
    if (cur != nullptr) {
        SDL_SetCursor(cur);
    }
}

}  // namespace

ImFont* Fonts::get(FontStyle style, float size) const {
    ImFont* best = nullptr;
    float best_diff = 1e9f;
    for (const Entry& e : entries) {
        if (e.style != style) {
            continue;
        }
        float d = std::fabs(e.size - size);
        if (d < best_diff) {
            best_diff = d;
            best = e.font;
        }
    }
    if (best == nullptr && !entries.empty()) {
        best = entries.front().font;
    }
    return best;
}

Result<Done> run_event_loop(const WindowOptions& options, const CreateApp& create) {
    take_system_locale();
    const std::string drivers = prepare_window_system(options.app_id);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (!drivers.empty()) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return Result<Done>::failure(SDL_GetError());
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(
        options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
        options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        std::string err = SDL_GetError();
        SDL_Quit();
        return Result<Done>::failure(err);
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (gl == nullptr) {
        // Mostly a graphics driver without OpenGL 3.0, which the user can mend.
        std::string err = opengl_missing_text(SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return Result<Done>::failure(err);
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);
    SDL_SetWindowMinimumSize(window, options.min_width, options.min_height);
    if (options.icon.valid() && !options.icon.empty()) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint8_t*>(options.icon.pixels.data()), int(options.icon.width),
            int(options.icon.height), 32, int(options.icon.width) * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the settings file is the only persistent state
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 130");

    {
        Fonts fonts;
        build_fonts(fonts, 1.0f);
        GlTextures textures;
        SdlCommands commands(window);
        std::unique_ptr<AppHooks> app;

        // ImGui settles hover and layout over a few frames after each input.
        int settle_frames = 2;
        // Painted again even when unchanged: after window events (exposure,
        // resize) and whenever the atlas changed.
        bool must_paint = true;
        uint64_t painted = 0;
        bool running = true;
        FrameInput pending;
        // Keys that went down and up between two frames: the toolkit reads key
        // state, not presses, so the release waits for the next frame (else a
        // quick tap of Enter, as a script types it, never confirms a field).
        std::vector<SDL_Scancode> down_since_frame;
        std::vector<SDL_Event> held_releases;
        // The pointer as the motion events give it. ImGui's back end asks for
        // the global pointer state instead, which stays frozen during a drag
        // on some X servers (synthetic input under Xvfb, for one).
        std::optional<ImVec2> pointer;
        while (running) {
            if (commands.wanted_zoom_ != commands.zoom_) {
                commands.zoom_ = commands.wanted_zoom_;
                build_fonts(fonts, commands.zoom_);
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
                settle_frames = std::max(settle_frames, 2);
                must_paint = true;
            }

            for (SDL_Event& release : held_releases) {
                ImGui_ImplSDL2_ProcessEvent(&release);
                settle_frames = std::max(settle_frames, 1);
            }
            held_releases.clear();

            // Sleep until the next event or the next asked-for repaint.
            SDL_Event ev;
            bool got = false;
            if (settle_frames > 0 || !app) {
                got = SDL_PollEvent(&ev) != 0;
            } else {
                auto wake = commands.take_wake();
                int timeout = -1;
                if (wake) {
                    auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(*wake - Clock::now())
                            .count();
                    timeout = int(std::clamp<long long>(ms, 0, 60'000));
                }
                got = (timeout < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout)) != 0;
                if (!got && wake) {
                    commands.wake_at(*wake);  // keep it until the frame runs
                }
            }
            while (got) {
                if (ev.type == SDL_KEYUP &&
                    std::find(down_since_frame.begin(), down_since_frame.end(),
                              ev.key.keysym.scancode) != down_since_frame.end()) {
                    held_releases.push_back(ev);
                } else {
                    ImGui_ImplSDL2_ProcessEvent(&ev);
                }
                if (ev.type == SDL_KEYDOWN) {
                    down_since_frame.push_back(ev.key.keysym.scancode);
                }
                switch (ev.type) {
                    case SDL_QUIT:
                        pending.close_requested = true;
                        break;
                    case SDL_WINDOWEVENT:
                        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                            pending.close_requested = true;
                        } else if (ev.window.event == SDL_WINDOWEVENT_LEAVE &&
                                   SDL_GetMouseState(nullptr, nullptr) == 0) {
                            pointer.reset();
                        }
                        break;
                    case SDL_KEYDOWN: {
                        Modifiers mods = modifiers_of(ev.key.keysym.mod);
                        Key key = key_of(ev.key.keysym.sym);
                        InputEvent e;
                        e.modifiers = mods;
                        e.repeat = ev.key.repeat != 0;
                        if (mods.ctrl && !mods.alt && key == Key::C) {
                            e.kind = InputEvent::Kind::Copy;
                        } else if (mods.ctrl && !mods.alt && key == Key::X) {
                            e.kind = InputEvent::Kind::Cut;
                        } else if (mods.ctrl && !mods.alt && key == Key::V) {
                            e.kind = InputEvent::Kind::Paste;
                        } else {
                            e.kind = InputEvent::Kind::KeyPress;
                            e.key = key;
                        }
                        pending.events.push_back(e);
                        break;
                    }
                    case SDL_TEXTINPUT: {
                        InputEvent e;
                        e.kind = InputEvent::Kind::Text;
                        pending.events.push_back(e);
                        break;
                    }
                    case SDL_MOUSEMOTION:
                        pointer = ImVec2(float(ev.motion.x), float(ev.motion.y));
                        break;
                    case SDL_DROPFILE:
                        if (ev.drop.file != nullptr) {
                            pending.dropped_paths.emplace_back(ev.drop.file);
                            SDL_free(ev.drop.file);
                        }
                        break;
                    default:
                        break;
                }
                settle_frames = 3;
                if (ev.type == SDL_WINDOWEVENT) {
                    must_paint = true;
                }
                got = SDL_PollEvent(&ev) != 0;
            }
            if (app && settle_frames == 0) {
                auto wake = commands.take_wake();
                if (wake && *wake > Clock::now()) {
                    commands.wake_at(*wake);
                    continue;  // woke early without input
                }
            }
            if (settle_frames > 0) {
                --settle_frames;
            }

            // One frame.
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            if (pointer && (SDL_GetMouseFocus() == window || SDL_GetMouseState(nullptr, nullptr))) {
                io.MousePos = *pointer;
            }
            float zoom = commands.zoom_;
            if (zoom != 1.0f) {
                io.DisplaySize.x /= zoom;
                io.DisplaySize.y /= zoom;
                io.DisplayFramebufferScale.x *= zoom;
                io.DisplayFramebufferScale.y *= zoom;
                if (io.MousePos.x > -FLT_MAX) {
                    io.MousePos.x /= zoom;
                    io.MousePos.y /= zoom;
                }
            }
            ImGui::NewFrame();
            down_since_frame.clear();
            commands.begin_frame();
            Frame frame{std::move(pending), commands, textures, fonts, Clock::now()};
            pending = FrameInput{};
            pending.modifiers = modifiers_of(SDL_GetModState());
            frame.input.modifiers = modifiers_of(SDL_GetModState());
            if (!app) {
                app = create(frame);
            }
            if (app) {
                app->update(frame);
            }
            if (commands.cursor() != Cursor::Default) {
                io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
            } else {
                io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
            }
            ImGui::Render();
            apply_cursor(commands.cursor());
            uint64_t fingerprint =
                draw_data_fingerprint(ImGui::GetDrawData(), textures.generation());
            if (must_paint || fingerprint != painted) {
                int fb_w = 0, fb_h = 0;
                SDL_GL_GetDrawableSize(window, &fb_w, &fb_h);
                glViewport(0, 0, fb_w, fb_h);
                glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                SDL_GL_SwapWindow(window);
                painted = fingerprint;
                must_paint = false;
            }

            if (commands.close_ordered() ||
                (frame.input.close_requested && !commands.close_cancelled())) {
                running = false;
            }
        }
        if (app) {
            app->on_exit();
        }
        app.reset();  // textures go before the GL context
    }

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return Done{};
}

}  // namespace pelorin
