// The window's fonts as the program builds them at start, from font files
// that are cut short, not fonts at all, empty or damaged inside: the atlas is
// built, and the program's texts draw, in the toolkit's own font where a file
// is damaged.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/app/piattaforma/platform_ui.h"
#include "src/base/tests/scratch.h"
#include "src/base/text_utf8.h"
#include "src/testo/tests/damaged_fonts.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_fonts;
using namespace test_support;

const auto* const scratch = register_scratch(false);

// Letters of the program's texts ("Pronto. Apri un'immagine", "100 × 80",
// "Apro foto.png…", "Pelorin 1.1 – Quorvane"); the toolkit's own font has
// the Latin ones only.
const std::string LATIN_TEXT = "Pronto. Apri un'immagine à 100 × 80";
const char32_t OUTSIDE_LATIN[] = {U'…', U'–'};

const char* file_of(FontStyle style) {
    switch (style) {
        case FontStyle::Regular:
            return "DejaVuSans.ttf";
        case FontStyle::Bold:
            return "DejaVuSans-Bold.ttf";
        case FontStyle::Mono:
            return "DejaVuSansMono.ttf";
    }
    return "";
}

// A toolkit context with an atlas of its own, its fonts built as at start.
class Atlas {
public:
    explicit Atlas(const FontFiles& files) {
        context_ = ImGui::CreateContext(&atlas_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = {800.0f, 600.0f};
        build_fonts(fonts_, 1.0f, files);
        atlas_.TexID = reinterpret_cast<ImTextureID>(uintptr_t{1});
    }
    ~Atlas() { ImGui::DestroyContext(context_); }
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    const ImFontAtlas& atlas() const { return atlas_; }
    const Fonts& fonts() const { return fonts_; }

    // Whether `font` has a glyph for `c` with ink in the atlas.
    bool inks(const ImFont* font, char32_t c) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (g == nullptr || !g->Visible) {
            return false;
        }
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas_.GetTexDataAsAlpha8(&pixels, &width, &height);
        const int x0 = int(std::floor(g->U0 * width)), x1 = int(std::ceil(g->U1 * width));
        const int y0 = int(std::floor(g->V0 * height)), y1 = int(std::ceil(g->V1 * height));
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                if (pixels[size_t(y) * size_t(width) + size_t(x)] != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    // One frame that writes the text in every face; the number of glyph
    // corners drawn.
    int draw_frame(const std::string& text) {
        ImGui::NewFrame();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        float y = 0.0f;
        for (const Fonts::Entry& e : fonts_.entries) {
            list->AddText(e.font, e.size, {0.0f, y}, IM_COL32_WHITE, text.c_str());
            y += e.size;
        }
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    }

private:
    ImFontAtlas atlas_;
    ImGuiContext* context_ = nullptr;
    Fonts fonts_;
};

FontFiles with_damaged(const std::string& file, const Bytes& damaged) {
    const fs::path folder = made_folder("fonts");
    for (const char* name : WINDOW_FONTS) {
        const Bytes bytes = name == file ? damaged : real_font(name);
        write_file(folder / name, std::string(bytes.begin(), bytes.end()));
    }
    return read_font_files(folder);
}

// Every face is there and writes the program's Latin texts with ink; the
// faces of `toolkit_font_files` are the toolkit's own font, the others keep
// their file's glyphs beyond Latin-1.
void expect_faces(Atlas& a, const std::vector<std::string>& toolkit_font_files) {
    ASSERT_TRUE(a.atlas().IsBuilt());
    ASSERT_EQ(a.fonts().entries.size(), 11u);
    for (const Fonts::Entry& e : a.fonts().entries) {
        SCOPED_TRACE(std::string(file_of(e.style)) + " " + std::to_string(e.size));
        ASSERT_NE(e.font, nullptr);
        ASSERT_TRUE(e.font->IsLoaded());
        for (char32_t c : decode_utf8(LATIN_TEXT)) {
            if (c != U' ') {
                EXPECT_TRUE(a.inks(e.font, c)) << "U+" << std::hex << uint32_t(c);
            }
        }
        const bool toolkit_font =
            std::count(toolkit_font_files.begin(), toolkit_font_files.end(), file_of(e.style)) > 0;
        for (char32_t c : OUTSIDE_LATIN) {
            EXPECT_EQ(a.inks(e.font, c), !toolkit_font) << "U+" << std::hex << uint32_t(c);
        }
    }
    // Four corners a letter, the blanks left out, in each of the eleven faces.
    EXPECT_EQ(a.draw_frame("Apro foto.png…"), 11 * 4 * 13);
}

TEST(WindowFonts, WholeFilesGiveEveryFaceItsOwnGlyphs) {
    Atlas a(with_damaged("", {}));
    expect_faces(a, {});
}

TEST(WindowFonts, DamagedFileGetsTheToolkitFontAndTheOthersStay) {
    const Damage DAMAGES[] = {
        {"first 100 bytes", [](const Bytes& b) { return cut(b, 100); }},
        {"first 20000 bytes", [](const Bytes& b) { return cut(b, 20000); }},
        {"one byte short of its last table",
         [](const Bytes& b) { return cut(b, tables_end(b) - 1); }},
        {"20000 random bytes", [](const Bytes&) { return noise(20000, 7); }},
        {"empty", [](const Bytes&) { return Bytes{}; }},
    };
    for (const char* file : WINDOW_FONTS) {
        const Bytes whole = real_font(file);
        for (const Damage& d : DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            Atlas a(with_damaged(file, d.make(whole)));
            expect_faces(a, {file});
        }
    }
}

// A damage inside a file of the right size and shape: the atlas is built,
// and the program's texts draw, in the toolkit's font. Those with their sums
// mended are whole by every sum and measure, yet the atlas would draw the
// texts blank, or stop the program on an outline it cannot read.
TEST(WindowFonts, FileDamagedInsideGetsTheToolkitFont) {
    const Damage SUMS_MENDED[] = {
        {"outlines zeroed", outlines_zeroed},
        {"4 KiB of random bytes in the outlines",
         [](const Bytes& b) { return mend_sums(random_block_in_outlines(b)); }},
    };
    for (const char* file : WINDOW_FONTS) {
        const Bytes whole = real_font(file);
        for (const Damage& d : INSIDE_DAMAGES) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            Atlas a(with_damaged(file, d.make(whole)));
            expect_faces(a, {file});
        }
        for (const Damage& d : SUMS_MENDED) {
            SCOPED_TRACE(std::string(file) + ", sums mended, " + d.name);
            Atlas a(with_damaged(file, d.make(whole)));
            expect_faces(a, {file});
        }
    }
}

// A face the toolkit refuses although it was handed over (here one without
// its character map): the atlas is built from the toolkit's font instead.
TEST(WindowFonts, AtlasTheToolkitCannotBuildFallsBackToItsFont) {
    FontFiles files;
    for (const char* name : WINDOW_FONTS) {
        files[name] = real_font(name);
    }
    files["DejaVuSans-Bold.ttf"] = renamed_table(files["DejaVuSans-Bold.ttf"], "cmap");
    Atlas a(files);
    expect_faces(a, {WINDOW_FONTS[0], WINDOW_FONTS[1], WINDOW_FONTS[2]});
}

}  // namespace
}  // namespace pelorin
