// Draws the whole window, every page in each of its states, in a toolkit
// context of its own (no display, no OpenGL), at the default size, at the
// smallest window and at text size 1.5, and fails where a text does not fit
// the space it was given, where a button or field lies out of sight with no
// way to scroll to it, or where drawing throws or trips an assertion.

#include <assert.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/app/documento/document.h"
#include "src/app/documento/jobs.h"
#include "src/app/finestra/update_ui.h"
#include "src/app/input.h"
#include "src/app/piattaforma/appearance.h"
#include "src/app/piattaforma/tests/fake_window.h"
#include "src/app/startup.h"
#include "src/app/tabs.h"
#include "src/base/text_utf8.h"
#include "src/formati/formati.h"
#include "src/pagine/converti.h"
#include "src/pagine/page_labels.h"
#include "src/pagine/vettorializza.h"
#include "src/testo/font_scan.h"
#include "src/testo/tests/font_builder.h"
#include "src/vett/vectorize.h"

namespace {

// What is being drawn, for the message of a failed toolkit assertion.
std::string g_drawing = "(setting up)";

}  // namespace

// The toolkit's library checks its own use with the C library's assert: say
// which state was being drawn before the process ends.
extern "C" void __assert_fail(const char* expr, const char* file, unsigned int line,
                              const char* function) noexcept {
    std::fprintf(stderr, "Toolkit assertion while drawing %s: %s (%s:%u, %s)\n", g_drawing.c_str(),
                 expr, file, line, function);
    std::fflush(stderr);
    std::abort();
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using fake::FakeCommands;
using fake::FakeTextures;

const ImTextureID FONT_TEXTURE = reinterpret_cast<ImTextureID>(uintptr_t{0xF0F0});

// Where the side panel's edge was dragged.
enum class SidePanel { Default, Narrowest, Widest };

struct WindowSize {
    const char* name;
    float width;
    float height;
    float zoom;
    SidePanel side_panel = SidePanel::Default;
};

constexpr WindowSize SIZES[] = {
    {"1360×860", 1360.0f, 860.0f, 1.0f},
    {"900×600", 900.0f, 600.0f, 1.0f},
    {"1360×860 testo 1,5", 1360.0f, 860.0f, 1.5f},
    {"1360×860 pannello stretto", 1360.0f, 860.0f, 1.0f, SidePanel::Narrowest},
    {"900×600 testo 1,5", 900.0f, 600.0f, 1.5f},
    {"900×600 pannello stretto", 900.0f, 600.0f, 1.0f, SidePanel::Narrowest},
    {"900×600 testo 1,5 pannello stretto", 900.0f, 600.0f, 1.5f, SidePanel::Narrowest},
    {"900×600 testo 1,5 pannello largo", 900.0f, 600.0f, 1.5f, SidePanel::Widest},
};

fs::path scratch() {
    static const fs::path root = [] {
        char pattern[] = "/tmp/pgXXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        return fs::path(made ? made : "/tmp");
    }();
    return root;
}

RgbaImage photo(uint32_t w, uint32_t h) {
    RgbaImage img = RgbaImage::filled(w, h, 0, 0, 0, 255);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x + y) % 256);
        }
    }
    return img;
}

// A glyph of the atlas by the top-left corner of its texture coordinates.
struct GlyphKey {
    float u;
    float v;
    bool operator<(const GlyphKey& o) const { return u != o.u ? u < o.u : v < o.v; }
};
struct GlyphInfo {
    float u1;
    unsigned int codepoint;
};

// One window of the toolkit with the program drawing into it.
class Harness {
public:
    explicit Harness(const WindowSize& size) : size_(size) {
        context_ = ImGui::CreateContext(shared_atlas(size.zoom, fonts_));
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.FontGlobalScale = 1.0f / size.zoom;
        io.DisplaySize = {size.width / size.zoom, size.height / size.zoom};
        for (ImFont* font : io.Fonts->Fonts) {
            for (const ImFontGlyph& g : font->Glyphs) {
                glyphs_[{g.U0, g.V0}] = {g.U1, g.Codepoint};
            }
        }
        Settings settings;
        settings.ultima_cartella = scratch();
        apply_appearance(commands_, settings);
        std::unique_ptr<AppState> state = make_app_state(StartRequest{}, settings, Clock::now());
        state_ = state.get();
        app_ = make_app_hooks(std::move(state));
        if (size.side_panel != SidePanel::Default) {
            drag_side_panel(size.side_panel);
        }
    }
    ~Harness() {
        app_.reset();
        ImGui::DestroyContext(context_);
    }

    AppState& state() { return *state_; }
    const Fonts& fonts() const { return fonts_; }

    // Runs a frame; `before_update` runs after the toolkit's new frame.
    void frame(FrameInput input = {}, const std::function<void()>& before_update = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        if (before_update) {
            before_update();
        }
        Frame f{std::move(input), commands_, textures_, fonts_, Clock::now()};
        app_->update(f);
        ImGui::Render();
    }

    // A few frames, so the bars measured last frame are laid out; then every
    // text cut by the edge of its window or widget, as "window: text".
    std::vector<std::string> draw_and_check() {
        for (int i = 0; i < 4; ++i) {
            frame();
        }
        std::vector<std::string> cut;
        check_windows(cut);
        check_on_screen(cut);
        check_glyphs(cut);
        check_slider_handles(cut);
        return cut;
    }

    // The texts a window drew, each with the top and bottom of its glyphs.
    struct TextRun {
        float top;
        float bottom;
    };
    std::map<std::string, TextRun> texts_of(const char* window) const {
        std::map<std::string, TextRun> runs;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            if (!list->_OwnerName || std::strcmp(list->_OwnerName, window) != 0) {
                continue;
            }
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback || cmd.TextureId != FONT_TEXTURE) {
                    continue;
                }
                for (unsigned i = 0; i < cmd.ElemCount; i += 6) {
                    int v = int(list->IdxBuffer[int(cmd.IdxOffset + i)] + cmd.VtxOffset);
                    if (v + 3 >= list->VtxBuffer.Size ||
                        !glyphs_.count({list->VtxBuffer[v].uv.x, list->VtxBuffer[v].uv.y})) {
                        continue;
                    }
                    float top = list->VtxBuffer[v].pos.y;
                    float bottom = list->VtxBuffer[v + 2].pos.y;
                    auto [it, fresh] = runs.try_emplace(text_around(list, v), TextRun{top, bottom});
                    it->second.top = std::min(it->second.top, top);
                    it->second.bottom = std::max(it->second.bottom, bottom);
                }
            }
        }
        return runs;
    }

private:
    // The side panel dragged by its edge as far as it goes.
    void drag_side_panel(SidePanel side) {
        ImGuiIO& io = ImGui::GetIO();
        frame();
        ImGuiWindow* panel = ImGui::FindWindowByName("scelte");
        ASSERT_NE(panel, nullptr);
        const float before = panel->Size.x;
        ImGuiWindow* divider = ImGui::FindWindowByName("##divisore");
        ASSERT_NE(divider, nullptr);
        ImVec2 grip{divider->Pos.x + divider->Size.x * 0.5f, divider->Pos.y + 100.0f};
        io.MousePos = grip;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MousePos = {grip.x + (side == SidePanel::Narrowest ? -200.0f : 200.0f), grip.y};
        frame();
        io.MouseDown[0] = false;
        io.MousePos = {-FLT_MAX, -FLT_MAX};
        frame();
        if (side == SidePanel::Narrowest) {
            ASSERT_FLOAT_EQ(panel->Size.x, 260.0f) << "the side panel did not narrow";
        } else {
            ASSERT_GE(panel->Size.x, before) << "the side panel narrowed";
        }
    }

    // The font atlas of a zoom, built once and shared by the contexts: the
    // fonts are what takes time to set up.
    static ImFontAtlas* shared_atlas(float zoom, Fonts& fonts) {
        struct FreeAtlas {
            void operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }
        };
        struct Built {
            std::unique_ptr<ImFontAtlas, FreeAtlas> atlas;
            Fonts fonts;
        };
        // Freed at exit, so a leak check sees only what the program loses.
        static std::map<float, Built> built;
        auto it = built.find(zoom);
        if (it == built.end()) {
            std::unique_ptr<ImFontAtlas, FreeAtlas> atlas(IM_NEW(ImFontAtlas)());
            ImGuiContext* maker = ImGui::CreateContext(atlas.get());
            Fonts made;
            build_fonts(made, zoom);
            atlas->TexID = FONT_TEXTURE;
            ImGui::DestroyContext(maker);
            it = built.emplace(zoom, Built{std::move(atlas), std::move(made)}).first;
        }
        fonts = it->second.fonts;
        return it->second.atlas.get();
    }

    // Items (buttons, fields, texts, inner areas) reaching past a window's
    // visible rectangle where it cannot scroll to them: no window scrolls
    // sideways, and one without a scroll bar holds all it has.
    void check_windows(std::vector<std::string>& cut) const {
        for (ImGuiWindow* w : context_->Windows) {
            if (!w->Active || w->Hidden ||
                (w->Flags &
                 (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip |
                  ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysAutoResize))) {
                continue;
            }
            // The text tool's multi-line field scrolls its text in an inner
            // window of its own; the glyph check below still sees what it
            // shows.
            if (std::strstr(w->Name, "/##scritta_")) {
                continue;
            }
            char buf[200];
            const ImRect seen = w->InnerClipRect;
            if (w->DC.CursorMaxPos.x > seen.Max.x + 1.0f) {
                std::snprintf(buf, sizeof buf, "%s: the contents reach x = %.0f, the edge is %.0f",
                              w->Name, w->DC.CursorMaxPos.x, seen.Max.x);
                cut.push_back(buf);
            }
            // The tab column alone scrolls by the wheel with no bar, showing
            // cues instead (EveryTabCanBeSeen checks it).
            const bool scrolls =
                !(w->Flags & ImGuiWindowFlags_NoScrollbar) || std::strcmp(w->Name, "menu") == 0;
            if (!scrolls && w->DC.CursorMaxPos.y > seen.Max.y + 1.0f) {
                std::snprintf(buf, sizeof buf,
                              "%s: the contents reach y = %.0f, the bottom edge is %.0f", w->Name,
                              w->DC.CursorMaxPos.y, seen.Max.y);
                cut.push_back(buf);
            }
        }
    }

    // Windows, the dialogs that size themselves included, within the screen.
    void check_on_screen(std::vector<std::string>& cut) const {
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        for (ImGuiWindow* w : context_->Windows) {
            if (!w->Active || w->Hidden || (w->Flags & ImGuiWindowFlags_ChildWindow) ||
                (w->Flags & ImGuiWindowFlags_Tooltip)) {
                continue;
            }
            const ImRect r = w->Rect();
            if (r.Min.x < -0.5f || r.Min.y < -0.5f || r.Max.x > screen.x + 0.5f ||
                r.Max.y > screen.y + 0.5f) {
                char buf[200];
                std::snprintf(buf, sizeof buf,
                              "%s: the window spans (%.0f, %.0f)–(%.0f, %.0f), the screen is "
                              "%.0f × %.0f",
                              w->Name, r.Min.x, r.Min.y, r.Max.x, r.Max.y, screen.x, screen.y);
                cut.push_back(buf);
            }
        }
    }

    // Glyphs that cross their clip rectangle, or that the toolkit trimmed to
    // it: a text that did not fit.
    void check_glyphs(std::vector<std::string>& cut) const {
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            std::set<unsigned> seen;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback || cmd.TextureId != FONT_TEXTURE) {
                    continue;
                }
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    unsigned v = list->IdxBuffer[int(cmd.IdxOffset + i)] + cmd.VtxOffset;
                    if (!seen.insert(v).second || int(v) + 3 >= list->VtxBuffer.Size) {
                        continue;
                    }
                    const ImDrawVert& a = list->VtxBuffer[int(v)];
                    const ImDrawVert& b = list->VtxBuffer[int(v) + 1];
                    auto it = glyphs_.find({a.uv.x, a.uv.y});
                    if (it == glyphs_.end() || b.uv.y != a.uv.y) {
                        continue;
                    }
                    bool crosses = a.pos.x < cmd.ClipRect.z && b.pos.x > cmd.ClipRect.z + 0.5f;
                    bool trimmed = b.uv.x < it->second.u1 - 1e-6f;
                    if (crosses || trimmed) {
                        cut.push_back(std::string(list->_OwnerName ? list->_OwnerName : "?") +
                                      ": «" + text_around(list, int(v)) + "» is cut");
                    }
                }
            }
        }
    }

    // Digits under a slider's handle: the handle hides what it should show.
    void check_slider_handles(std::vector<std::string>& cut) const {
        const ImU32 handles[] = {ImGui::GetColorU32(ImGuiCol_SliderGrab),
                                 ImGui::GetColorU32(ImGuiCol_SliderGrabActive)};
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; n < dd->CmdListsCount; ++n) {
            const ImDrawList* list = dd->CmdLists[n];
            std::vector<ImRect> grabs;
            std::vector<std::pair<ImRect, int>> glyphs;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback) {
                    continue;
                }
                for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                    int v = int(list->IdxBuffer[int(cmd.IdxOffset + i)] + cmd.VtxOffset);
                    if (v + 3 >= list->VtxBuffer.Size) {
                        continue;
                    }
                    const ImDrawVert& a = list->VtxBuffer[v];
                    const ImDrawVert& c = list->VtxBuffer[v + 2];
                    if ((a.col == handles[0] || a.col == handles[1]) && c.col == a.col) {
                        grabs.push_back(ImRect(a.pos, c.pos));
                    } else if (cmd.TextureId == FONT_TEXTURE && glyphs_.count({a.uv.x, a.uv.y})) {
                        glyphs.push_back({ImRect(a.pos, c.pos), v});
                    }
                }
            }
            for (const ImRect& g : grabs) {
                for (const auto& [box, v] : glyphs) {
                    ImRect both = g;
                    both.ClipWithFull(box);
                    if (both.GetWidth() > 1.0f && both.GetHeight() > 1.0f) {
                        cut.push_back(std::string(list->_OwnerName ? list->_OwnerName : "?") +
                                      ": «" + text_around(list, v) +
                                      "» lies under a slider's handle");
                        break;
                    }
                }
            }
        }
    }

    // The run of glyphs on the line around the glyph starting at vertex v.
    std::string text_around(const ImDrawList* list, int v) const {
        auto glyph_at = [&](int i) -> const GlyphInfo* {
            if (i < 0 || i + 3 >= list->VtxBuffer.Size) {
                return nullptr;
            }
            const ImDrawVert& a = list->VtxBuffer[i];
            auto it = glyphs_.find({a.uv.x, a.uv.y});
            if (it == glyphs_.end() || std::fabs(a.pos.y - list->VtxBuffer[v].pos.y) > 12.0f) {
                return nullptr;
            }
            return &it->second;
        };
        int first = v;
        while (glyph_at(first - 4)) {
            first -= 4;
        }
        std::string text;
        float last_right = -1e9f;
        for (int i = first; const GlyphInfo* g = glyph_at(i); i += 4) {
            const ImDrawVert& a = list->VtxBuffer[i];
            if (a.pos.x < last_right - 1.0f) {
                break;  // the next text started
            }
            if (a.pos.x > last_right + 2.0f && !text.empty()) {
                text += ' ';
            }
            last_right = list->VtxBuffer[i + 1].pos.x;
            char buf[5];
            unsigned c = g->codepoint;
            if (c < 0x80) {
                buf[0] = char(c);
                buf[1] = 0;
            } else if (c < 0x800) {
                buf[0] = char(0xC0 | (c >> 6));
                buf[1] = char(0x80 | (c & 0x3F));
                buf[2] = 0;
            } else {
                buf[0] = char(0xE0 | (c >> 12));
                buf[1] = char(0x80 | ((c >> 6) & 0x3F));
                buf[2] = char(0x80 | (c & 0x3F));
                buf[3] = 0;
            }
            text += buf;
        }
        return text;
    }

    WindowSize size_;
    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
    FakeCommands commands_;
    FakeTextures textures_;
    AppState* state_ = nullptr;
    std::unique_ptr<AppHooks> app_;
    std::map<GlyphKey, GlyphInfo> glyphs_;
};

void open_photo(AppState& state) {
    set_document(state, new_document(photo(640, 480), scratch() / "foto.png"));
}

std::shared_ptr<const trace::VectorDocument> small_drawing() {
    RgbaImage img = RgbaImage::filled(48, 48, 255, 255, 255, 255);
    for (uint32_t y = 10; y < 38; ++y) {
        for (uint32_t x = 10; x < 38; ++x) {
            uint8_t* p = &img.pixels[(size_t(y) * 48 + x) * 4];
            p[0] = 200;
            p[1] = x < 24 ? 30 : 160;
            p[2] = 30;
        }
    }
    VectorOptions options;
    apply_vector_preset(options, 1);
    Result<trace::VectorDocument> doc = vectorize_image(img, options);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error());
    return doc ? std::make_shared<const trace::VectorDocument>(std::move(doc.value())) : nullptr;
}

struct State {
    std::string name;
    std::function<void(AppState&)> set_up;
};

// The file chooser in each of its modes, with a refusal's message, and
// asking whether to replace a file.
std::vector<State> chooser_states() {
    struct Chooser {
        const char* name;
        std::function<void(AppState&)> open;
    };
    const Chooser choosers[] = {
        {"apri", [](AppState& s) { open_image_chooser_for(s); }},
        {"salva",
         [](AppState& s) {
             open_photo(s);
             save_as_dialog(s);
         }},
        {"salva SVG",
         [](AppState& s) {
             open_photo(s);
             s.vector_result = small_drawing();
             open_svg_chooser(s);
         }},
        {"aggiungi immagini", [](AppState& s) { open_add_images_chooser(s); }},
        {"aggiungi cartella", [](AppState& s) { open_add_folder_chooser(s); }},
        {"cartella di uscita", [](AppState& s) { open_batch_output_chooser(s); }},
        {"salva, con un messaggio",
         [](AppState& s) {
             open_photo(s);
             save_as_dialog(s);
             s.chooser->message =
                 "Scrivi un nome per il file: senza nome non so dove salvare l'immagine.";
         }},
    };
    std::vector<State> states;
    for (const Chooser& c : choosers) {
        states.push_back({std::string("scelta file: ") + c.name, c.open});
    }
    states.push_back({"scelta file: sovrascrivere?", [](AppState& s) {
                          open_photo(s);
                          save_as_dialog(s);
                          s.chooser->pending_overwrite = scratch() / "foto.png";
                      }});
    return states;
}

std::vector<State> all_states() {
    std::vector<State> states;
    for (Page page : PAGE_TABS) {
        std::string label = std::to_string(int(page));
        states.push_back(
            {"pagina " + label + " senza immagine", [page](AppState& s) { s.page = page; }});
        states.push_back({"pagina " + label + " con immagine", [page](AppState& s) {
                              open_photo(s);
                              s.page = page;
                          }});
    }
    for (size_t t = 0; t < TOOL_COUNT; ++t) {
        states.push_back({std::string("Modifica, strumento ") + TOOL_LABELS[t], [t](AppState& s) {
                              open_photo(s);
                              s.page = Page::Modifica;
                              s.tool = Tool(t);
                              s.selection_active = true;
                              s.selection = {10, 10, 200, 100};
                          }});
    }
    states.push_back({"Modifica, testo con i caratteri trovati", [](AppState& s) {
                          open_photo(s);
                          s.page = Page::Modifica;
                          s.tool = Tool::Testo;
                          const fs::path dir = "/usr/share/fonts/truetype/dejavu";
                          std::lock_guard lock(s.font_list_slot->mutex);
                          s.font_list_slot->fonts = std::vector<FontEntry>{
                              {"DejaVu Sans", dir / "DejaVuSans.ttf", 0},
                              {"DejaVu Sans Grassetto", dir / "DejaVuSans-Bold.ttf", 0},
                              {"DejaVu Sans Mono", dir / "DejaVuSansMono.ttf", 0},
                          };
                      }});
    states.push_back(
        {"Modifica, testo con un carattere che non disegna", [](AppState& s) {
             open_photo(s);
             s.page = Page::Modifica;
             s.tool = Tool::Testo;
             const auto whole = read_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
             ASSERT_TRUE(whole);
             const fs::path cut = scratch() / "interrotto.ttf";
             test_fonts::write_file(cut, test_fonts::cut_inside_table(*whole, "glyf", 300'000));
             std::lock_guard lock(s.font_list_slot->mutex);
             s.font_list_slot->fonts = std::vector<FontEntry>{
                 {"DejaVu Sans interrotto", cut, 0},
             };
         }});
    states.push_back({"Modifica, pezzo incollato", [](AppState& s) {
                          open_photo(s);
                          s.page = Page::Modifica;
                          s.floating_piece = FloatingPiece{photo(50, 40), {5.0f, 5.0f}};
                      }});
    states.push_back({"Vettorializza, lavoro in corso", [](AppState& s) {
                          open_photo(s);
                          s.page = Page::Vettorializza;
                          // The sender is kept open: the job runs on.
                          static std::vector<OneshotSender<JobResult>> senders;
                          auto [sender, receiver] = make_oneshot<JobResult>();
                          senders.push_back(std::move(sender));
                          install_job(s, VECTORIZE_LABEL, true, std::move(receiver));
                      }});
    states.push_back({"Vettorializza, risultato", [](AppState& s) {
                          open_photo(s);
                          s.page = Page::Vettorializza;
                          s.vector_result = small_drawing();
                      }});
    states.push_back({"Converti, lista e conversione in corso", [](AppState& s) {
                          s.page = Page::Converti;
                          for (const char* n : {"prima.png", "seconda foto lunga.jpg", "terza.webp",
                                                "quarta.tif", "quinta.gif"}) {
                              s.batch_paths.push_back(scratch() / n);
                          }
                          s.batch_total = 5;
                          s.batch_done->store(2);
                          {
                              std::lock_guard lock(s.batch_errors->mutex);
                              s.batch_errors->lines.push_back(
                                  "quarta.tif: non è un'immagine che so aprire");
                          }
                          s.batch_thread.emplace([] {});
                      }});
    states.push_back({"Converti, JPG", [](AppState& s) {
                          s.page = Page::Converti;
                          s.batch_options.extension = "jpg";
                      }});
    states.push_back({"Converti, lista", [](AppState& s) {
                          s.page = Page::Converti;
                          s.batch_resize_rule = 1;
                          for (const char* n : {"prima.png", "seconda.jpg"}) {
                              s.batch_paths.push_back(scratch() / n);
                          }
                      }});
    for (const State& c : chooser_states()) {
        states.push_back(c);
    }
    states.push_back({"errore", [](AppState& s) {
                          s.error_text =
                              "Non riesco ad aprire /tmp/una/cartella/lunga/foto.png: non è "
                              "un'immagine che so aprire – formato sconosciuto";
                      }});
    states.push_back({"modifiche non salvate", [](AppState& s) {
                          open_photo(s);
                          s.document->modified = true;
                          s.pending_action = document_action::NewImage{};
                      }});
    states.push_back({"chiusura con modifiche", [](AppState& s) {
                          open_photo(s);
                          s.document->modified = true;
                          s.show_close_confirm = true;
                      }});
    states.push_back({"stato con pixel sotto il puntatore", [](AppState& s) {
                          open_photo(s);
                          s.page = Page::Modifica;
                          s.hover_valid = true;
                          s.hover_pixel = {639, 479};
                          s.hover_color = {255, 128, 0, 255};
                          s.status_text =
                              "Fatto: 1234 forme, 16 colori, 56789 punti. Ora puoi "
                              "salvare l'SVG o mandarlo a Nodaria.";
                      }});
    return states;
}

// The choosers start in the home folder: its listing must not depend on the
// machine's, which other programs change while the test runs.
void isolate_home() {
    fs::create_directories(scratch() / "home");
    setenv("HOME", (scratch() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch() / "cfg").c_str(), 1);
}

void write_fixture_pictures() {
    SaveOptions o;
    o.extension = "png";
    for (const char* n : {"foto.png", "logo.png", "uno.png"}) {
        ASSERT_TRUE(save_image_file(photo(60, 40), scratch() / n, o));
    }
    fs::create_directories(scratch() / "cartella");
}

TEST(PagesDrawing, EveryTextFitsInEveryStateAndSize) {
    isolate_home();
    write_fixture_pictures();
    std::vector<std::string> faults;
    for (const WindowSize& size : SIZES) {
        for (const State& st : all_states()) {
            g_drawing = st.name + " at " + size.name;
            Harness h(size);
            try {
                st.set_up(h.state());
                for (const std::string& c : h.draw_and_check()) {
                    faults.push_back(g_drawing + ": " + c);
                }
            } catch (const std::exception& e) {
                faults.push_back(g_drawing + ": drawing threw " + e.what());
            }
        }
    }
    std::string all;
    for (const std::string& f : faults) {
        all += f + "\n";
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " cut texts:\n" << all;
}

// A fitted text is drawn whole to its last letter, whose ink may lean past
// its advance (the "f" of ".gif"): over a sweep of window widths the room
// left after the fitted text takes every value, the smallest included.
TEST(PagesDrawing, ALeaningLastLetterIsNotCut) {
    isolate_home();
    std::vector<std::string> faults;
    for (float width = 900.0f; width < 940.0f; width += 0.25f) {
        const WindowSize size{"", width, 600.0f, 1.5f};
        Harness h(size);
        AppState& s = h.state();
        s.page = Page::Converti;
        s.batch_paths = {scratch() / "una foto delle vacanze al mare di agosto.gif",
                         scratch() / "f.tif"};
        for (const std::string& c : h.draw_and_check()) {
            faults.push_back(std::to_string(width) + ": " + c);
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " cut:\n" << faults.front();
}

// The pointer's read-out in the status bar moves nothing: were the bar to grow
// with it, the picture would move away from a pointer resting just above the
// bar, the read-out would go, the bar shrink, and so on, frame after frame.
TEST(PagesDrawing, TheReadOutLeavesTheLayoutAlone) {
    isolate_home();
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(size.name);
        Harness h(size);
        AppState& s = h.state();
        open_photo(s);
        s.page = Page::Modifica;
        s.status_text =
            "Fatto: 1234 forme, 16 colori, 56789 punti. Ora puoi salvare l'SVG o mandarlo a "
            "Nodaria.";
        std::vector<std::string> faults = h.draw_and_check();
        EXPECT_TRUE(faults.empty()) << faults.front();
        ImGuiWindow* centre = ImGui::FindWindowByName("##centrale");
        ASSERT_NE(centre, nullptr);
        const ImRect without = centre->Rect();
        ASSERT_FALSE(s.hover_valid);

        ImGui::GetIO().MousePos = without.GetCenter();
        faults = h.draw_and_check();
        EXPECT_TRUE(faults.empty()) << faults.front();
        ASSERT_TRUE(s.hover_valid);
        bool read_out = false;
        for (const auto& [text, run] : h.texts_of("stato")) {
            read_out |= text.find("#") != std::string::npos;
        }
        EXPECT_TRUE(read_out) << "no read-out in the status bar";
        const ImRect with = centre->Rect();
        EXPECT_FLOAT_EQ(with.Min.x, without.Min.x);
        EXPECT_FLOAT_EQ(with.Min.y, without.Min.y);
        EXPECT_FLOAT_EQ(with.Max.x, without.Max.x);
        EXPECT_FLOAT_EQ(with.Max.y, without.Max.y);
    }
}

// Names in the letters of other European scripts are drawn as written, not
// as "?": in the status line, and by the faces that show names and typed
// text (the chooser's captions are the small one).
TEST(PagesDrawing, NamesInOtherEuropeanLettersAreDrawnAsWritten) {
    isolate_home();
    const char* const names[] = {
        "foto α.png", "foto β.png", "5€.png", "Жук.png", "Erdős.png", "Șiret.png", "Nguyễn.png",
    };
    Harness h(SIZES[0]);
    AppState& s = h.state();
    for (const ImFont* font : {h.fonts().regular(), h.fonts().get(FontStyle::Regular, 12.0f)}) {
        for (const char* name : names) {
            for (char32_t c : decode_utf8(name)) {
                EXPECT_NE(font->FindGlyphNoFallback(ImWchar(c)), nullptr)
                    << "U+" << std::hex << unsigned(c) << " of " << name << " at "
                    << font->FontSize;
            }
        }
    }
    for (const char* name : names) {
        s.status_text = std::string("Aperta: ") + name;
        h.draw_and_check();
        std::string shown;
        for (const auto& [text, run] : h.texts_of("stato")) {
            shown += "«" + text + "» ";
        }
        EXPECT_NE(shown.find(name), std::string::npos) << name << " is drawn as " << shown;
    }
}

// Every tab in sight, whichever page is shown, where the window is small
// or the writing large; where even the shortest tabs do not fit, the tab of
// the page shown is kept in sight as the column scrolls.
TEST(PagesDrawing, EveryTabCanBeSeen) {
    isolate_home();
    const WindowSize sizes[] = {
        SIZES[1],
        SIZES[2],
        {"900×600 testo 1,5", 900.0f, 600.0f, 1.5f},
        {"900×600 testo 2,5", 900.0f, 600.0f, 2.5f},
    };
    for (const WindowSize& size : sizes) {
        const bool all_fit = size.zoom < 2.0f;
        for (Page shown : PAGE_TABS) {
            SCOPED_TRACE(std::string(size.name) + ", pagina " + page_label(shown));
            Harness h(size);
            h.state().page = shown;
            h.draw_and_check();
            ImGuiWindow* column = ImGui::FindWindowByName("menu");
            ASSERT_NE(column, nullptr);
            std::map<std::string, Harness::TextRun> texts = h.texts_of("menu");
            for (Page page : PAGE_TABS) {
                if (!all_fit && page != shown) {
                    continue;
                }
                auto it = texts.find(page_label(page));
                ASSERT_NE(it, texts.end()) << page_label(page) << " is out of sight";
                EXPECT_GE(it->second.top, column->InnerRect.Min.y - 0.5f) << page_label(page);
                EXPECT_LE(it->second.bottom, column->InnerRect.Max.y + 0.5f) << page_label(page);
            }
            EXPECT_EQ(column->ScrollMax.y > 0.0f, !all_fit);
        }
    }
}

// The chooser's places and folder scroll inside it; the window itself keeps
// its name row and its buttons in sight without scrolling, at every size.
TEST(PagesDrawing, TheChooserShowsItsButtonsWithoutScrolling) {
    isolate_home();
    write_fixture_pictures();
    for (const WindowSize& size : SIZES) {
        for (const State& st : chooser_states()) {
            SCOPED_TRACE(st.name + " at " + size.name);
            Harness h(size);
            st.set_up(h.state());
            h.draw_and_check();
            ImGuiWindow* w = ImGui::FindWindowByName("###sfogliatore");
            ASSERT_NE(w, nullptr);
            EXPECT_LE(w->ScrollMax.y, 0.0f) << "the window scrolls to show its rows";
            bool cancel_seen = false;
            for (const auto& [text, run] : h.texts_of(w->Name)) {
                if (text == "Annulla") {
                    cancel_seen = true;
                    EXPECT_LE(run.bottom, w->InnerClipRect.Max.y + 0.5f) << "Annulla is cut";
                }
            }
            EXPECT_TRUE(cancel_seen);
        }
    }
}

// The smallest window with large writing and every button of the bar shown:
// the bar wraps onto another row rather than cut its buttons or the name.
TEST(PagesDrawing, TheToolbarWrapsInsteadOfCutting) {
    isolate_home();
    Harness h({"900×600 testo 1,5", 900.0f, 600.0f, 1.5f});
    AppState& s = h.state();
    set_document(s, new_document(photo(64, 48), scratch() / "caffè.png"));
    s.page = Page::Vettorializza;
    s.vector_result = small_drawing();
    s.from_sibling = true;
    std::vector<std::string> bar_faults;
    for (const std::string& fault : h.draw_and_check()) {
        if (fault.rfind("barra:", 0) == 0) {
            bar_faults.push_back(fault);
        }
    }
    EXPECT_TRUE(bar_faults.empty()) << bar_faults.front();
    // The name ends the bar's last row, whole.
    bool whole = false;
    std::string all;
    for (const auto& [text, run] : h.texts_of("barra")) {
        const std::string name = "caffè.png";
        whole |= text.size() >= name.size() &&
                 text.compare(text.size() - name.size(), name.size(), name) == 0;
        all += "«" + text + "» ";
    }
    EXPECT_TRUE(whole) << "the name is not shown whole: " << all;
}

InputEvent key(Key k, bool ctrl = false) {
    InputEvent e;
    e.kind = InputEvent::Kind::KeyPress;
    e.key = k;
    e.modifiers.ctrl = ctrl;
    return e;
}

// Typing into a number field (or dragging it) must not fit the view, zoom or
// select the whole picture as the same keys do elsewhere.
TEST(PagesDrawing, SingleKeyShortcutsStandBackWhileAWidgetIsActive) {
    isolate_home();
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "a widget active" : "no widget active");
        Harness h(SIZES[0]);
        AppState& s = h.state();
        open_photo(s);
        s.page = Page::Apri;
        h.frame();
        s.fit_to_window = false;
        s.zoom = 2.0f;
        FrameInput input;
        input.events = {key(Key::Num0), key(Key::A, true)};
        h.frame(std::move(input), [active] {
            if (active) {
                ImGui::SetActiveID(ImGui::GetID("campo numerico"), ImGui::GetCurrentWindow());
            }
        });
        EXPECT_EQ(s.fit_to_window, !active);
        EXPECT_EQ(s.selection_active, !active);
        EXPECT_EQ(s.page == Page::Modifica, !active);
    }
}

// A double click on a number field lets the user type the number, with the
// keys going to the field and not to the shortcuts.
TEST(PagesDrawing, DoubleClickOnANumberFieldTypesIntoIt) {
    isolate_home();
    Harness h(SIZES[0]);
    AppState& s = h.state();
    s.page = Page::Apri;
    h.frame();
    ImGuiWindow* panel = ImGui::FindWindowByName("scelte");
    ASSERT_NE(panel, nullptr);
    const ImGuiID field = panel->GetID("##nuova_larghezza");
    ImGuiIO& io = ImGui::GetIO();
    // Down the panel until the pointer is over the width field.
    bool found = false;
    const float x = panel->Pos.x + 130.0f;
    for (float y = panel->Pos.y; y < panel->Pos.y + 300.0f && !found; y += 4.0f) {
        io.MousePos = {x, y};
        h.frame();
        h.frame();
        found = ImGui::GetCurrentContext()->HoveredId == field;
    }
    ASSERT_TRUE(found) << "no width field in the Apri page";
    for (bool down : {true, false, true, false}) {
        io.MouseDown[0] = down;
        h.frame();
    }
    EXPECT_TRUE(ImGui::TempInputIsActive(field)) << "the double click did not start typing";
    s.fit_to_window = false;
    FrameInput input;
    input.events = {key(Key::Num0)};
    h.frame(std::move(input));
    EXPECT_FALSE(s.fit_to_window) << "the typed 0 acted as a shortcut";
}

}  // namespace
}  // namespace pelorin
