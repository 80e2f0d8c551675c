#pragma once

// The whole window driven as a user drives it, in a toolkit context of its own
// (no display, no OpenGL): the pointer moves, presses and releases, keys go to
// the toolkit and to the program as the window layer sends them, and a text is
// found on screen by the glyphs drawn for it.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/app/finestra/update_ui.h"
#include "src/app/piattaforma/appearance.h"
#include "src/app/piattaforma/tests/fake_window.h"
#include "src/app/startup.h"
#include "src/base/text_utf8.h"

namespace pelorin::test_window {

inline const ImTextureID FONT_TEXTURE = reinterpret_cast<ImTextureID>(uintptr_t{0xF0F0});

// Where the toolkit's Enter key sits in its key array.
inline constexpr int ENTER_INDEX = 13;

class Window {
public:
    explicit Window(Settings settings, float width = 1360.0f, float height = 860.0f) {
        context_ = ImGui::CreateContext(shared_atlas(fonts_));
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = {width, height};
        io.KeyMap[ImGuiKey_Enter] = ENTER_INDEX;
        for (ImFont* font : io.Fonts->Fonts) {
            for (const ImFontGlyph& g : font->Glyphs) {
                glyphs_[{g.U0, g.V0}] = {g.U1, g.V1, char32_t(g.Codepoint)};
            }
        }
        apply_appearance(commands_, settings);
        std::unique_ptr<AppState> state = make_app_state(StartRequest{}, settings, Clock::now());
        state_ = state.get();
        app_ = make_app_hooks(std::move(state));
    }
    ~Window() {
        app_.reset();
        ImGui::DestroyContext(context_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    AppState& state() { return *state_; }
    fake::FakeCommands& commands() { return commands_; }

    // One frame of `seconds`, with the program's share of this frame's input.
    void frame(FrameInput input = {}, float seconds = 1.0f / 60.0f) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = seconds;
        ImGui::NewFrame();
        Frame f{std::move(input), commands_, textures_, fonts_, Clock::now()};
        app_->update(f);
        ImGui::Render();
    }

    // Long enough that the next press is no second click of a double click.
    void pause() { frame({}, 0.5f); }

    void move(ImVec2 p) {
        ImGui::GetIO().MousePos = p;
        frame();
    }
    void press() {
        ImGui::GetIO().MouseDown[0] = true;
        frame();
    }
    void release() {
        ImGui::GetIO().MouseDown[0] = false;
        frame();
    }
    void click(ImVec2 p) {
        move(p);
        press();
        release();
    }
    void double_click(ImVec2 p) {
        click(p);
        press();
        release();
    }
    void ctrl_click(ImVec2 p) {
        ImGui::GetIO().KeyCtrl = true;
        click(p);
        ImGui::GetIO().KeyCtrl = false;
    }
    // Pressed at `from`, moved in steps of about two points, released at `to`.
    void drag(ImVec2 from, ImVec2 to) {
        move(from);
        press();
        const float dx = to.x - from.x, dy = to.y - from.y;
        const int steps = std::max(1, int(std::max(std::fabs(dx), std::fabs(dy)) / 2.0f));
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            move({from.x + dx * t, from.y + dy * t});
        }
        release();
    }

    // Typed characters reach both the focused widget and, as key presses,
    // the program, as the window layer sends them.
    void type(const std::string& text) {
        FrameInput input;
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
            input.events.push_back(key_event(key_of(c)));
            InputEvent text_event;
            text_event.kind = InputEvent::Kind::Text;
            input.events.push_back(text_event);
        }
        frame(std::move(input));
    }
    void enter() {
        ImGui::GetIO().KeysDown[ENTER_INDEX] = true;
        FrameInput input;
        input.events.push_back(key_event(Key::Enter));
        frame(std::move(input));
        ImGui::GetIO().KeysDown[ENTER_INDEX] = false;
        frame();
    }
    void ctrl_key(Key key) {
        ImGui::GetIO().KeyCtrl = true;
        FrameInput input;
        InputEvent e = key_event(key);
        e.modifiers.ctrl = true;
        input.events.push_back(e);
        frame(std::move(input));
        ImGui::GetIO().KeyCtrl = false;
    }

    // The centre of the first text drawn in the last frame that reads `text`
    // (blanks ignored), within a window whose name begins with `window`.
    std::optional<ImVec2> find_text(const std::string& text, const std::string& window = "") const {
        const std::u32string wanted = without_blanks(text);
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            const std::string owner = list->_OwnerName ? list->_OwnerName : "";
            if (owner.rfind(window, 0) != 0) {
                continue;
            }
            for (const std::vector<Glyph>& line : lines(list)) {
                std::u32string read;
                for (const Glyph& g : line) {
                    read += g.codepoint;
                }
                size_t at = read.find(wanted);
                if (at != std::u32string::npos && !wanted.empty()) {
                    const Glyph& first = line[at];
                    const Glyph& last = line[at + wanted.size() - 1];
                    return ImVec2((first.min.x + last.max.x) * 0.5f,
                                  (first.min.y + first.max.y) * 0.5f);
                }
            }
        }
        return std::nullopt;
    }

    // Every line of text drawn in the last frame, as "window: text", to see
    // what a test could not find.
    std::string screen_texts() const {
        std::string out;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            for (const std::vector<Glyph>& line : lines(list)) {
                out += std::string(list->_OwnerName ? list->_OwnerName : "?") + ": ";
                for (const Glyph& g : line) {
                    append_utf8(out, g.codepoint);
                }
                out += "\n";
            }
        }
        return out;
    }

private:
    struct UvKey {
        float u;
        float v;
        bool operator<(const UvKey& o) const { return u != o.u ? u < o.u : v < o.v; }
    };
    struct AtlasGlyph {
        float u1;
        float v1;
        char32_t codepoint;
    };
    struct Glyph {
        ImVec2 min;
        ImVec2 max;
        char32_t codepoint;
    };

    static InputEvent key_event(Key key) {
        InputEvent e;
        e.kind = InputEvent::Kind::KeyPress;
        e.key = key;
        return e;
    }
    static Key key_of(char c) {
        switch (c) {
            case '0':
                return Key::Num0;
            case '1':
                return Key::Num1;
            case '+':
                return Key::Plus;
            case '-':
                return Key::Minus;
            default:
                return Key::Other;
        }
    }
    static std::u32string without_blanks(const std::string& text) {
        std::u32string out;
        for (char32_t c : decode_utf8(text)) {
            if (c != U' ') {
                out += c;
            }
        }
        return out;
    }

    // The visible glyphs of a draw list, gathered into lines read left to right.
    std::vector<std::vector<Glyph>> lines(const ImDrawList* list) const {
        std::vector<Glyph> glyphs;
        std::vector<bool> seen(size_t(list->VtxBuffer.Size), false);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != FONT_TEXTURE) {
                continue;
            }
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // A glyph is a quad whose corners carry its atlas corners.
                const unsigned v = list->IdxBuffer[int(cmd.IdxOffset + i)] + cmd.VtxOffset;
                if (int(v) + 3 >= list->VtxBuffer.Size || seen[v]) {
                    continue;
                }
                seen[v] = true;
                const ImDrawVert& a = list->VtxBuffer[int(v)];
                const ImDrawVert& c = list->VtxBuffer[int(v) + 2];
                auto it = glyphs_.find({a.uv.x, a.uv.y});
                if (it == glyphs_.end() || c.uv.x != it->second.u1 || c.uv.y != it->second.v1) {
                    continue;
                }
                const ImVec2 centre{(a.pos.x + c.pos.x) * 0.5f, (a.pos.y + c.pos.y) * 0.5f};
                if (centre.x < cmd.ClipRect.x || centre.x > cmd.ClipRect.z ||
                    centre.y < cmd.ClipRect.y || centre.y > cmd.ClipRect.w) {
                    continue;  // cut away: not there to click
                }
                glyphs.push_back({a.pos, c.pos, it->second.codepoint});
            }
        }
        std::vector<std::vector<Glyph>> out;
        for (const Glyph& g : glyphs) {
            // Next to the line's last glyph, and overlapping it in height
            // (letters with descenders or accents reach lower or higher).
            auto same_line = [&](const std::vector<Glyph>& line) {
                const Glyph& last = line.back();
                return std::fabs(last.max.x - g.min.x) < 12.0f && g.min.y < last.max.y &&
                       g.max.y > last.min.y;
            };
            auto it = std::find_if(out.begin(), out.end(), same_line);
            if (it == out.end()) {
                out.push_back({g});
            } else {
                it->push_back(g);
            }
        }
        return out;
    }

    // The fonts are what takes time to set up: built once, shared by the
    // contexts.
    static ImFontAtlas* shared_atlas(Fonts& fonts) {
        static ImFontAtlas* atlas = nullptr;
        static Fonts built;
        if (!atlas) {
            atlas = IM_NEW(ImFontAtlas)();
            ImGuiContext* maker = ImGui::CreateContext(atlas);
            build_fonts(built, 1.0f);
            atlas->TexID = FONT_TEXTURE;
            ImGui::DestroyContext(maker);
        }
        fonts = built;
        return atlas;
    }

    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
    fake::FakeCommands commands_;
    fake::FakeTextures textures_;
    AppState* state_ = nullptr;
    std::unique_ptr<AppHooks> app_;
    std::map<UvKey, AtlasGlyph> glyphs_;
};

}  // namespace pelorin::test_window
