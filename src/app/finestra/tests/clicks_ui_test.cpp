// Clicks, drags and keys through the whole window, as a user gives them: the
// chooser's double click, the size fields after an edit, the keys a number
// field or a slider takes, and where a selection starts.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "src/app/documento/document.h"
#include "src/app/finestra/tests/window_fixtures.h"
#include "src/app/finestra/tests/window_harness.h"
#include "src/app/input.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"
#include "src/testo/font_scan.h"
#include "src/testo/tests/font_builder.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test_window::photo;
using test_window::settings_in;
using test_window::Window;

const auto* const scratch = test_support::register_scratch(true);

void write_png(const fs::path& path) {
    SaveOptions o;
    o.extension = "png";
    ASSERT_TRUE(save_image_file(photo(30, 20), path, o));
}

// Opens a 640 × 480 picture on `page` and lets the window settle.
void open_photo(Window& w, Page page) {
    set_document(w.state(), new_document(photo(640, 480), std::nullopt));
    w.state().page = page;
    for (int i = 0; i < 3; ++i) {
        w.frame();
    }
}

ImGuiID side_panel_id(const char* label) {
    ImGuiWindow* panel = ImGui::FindWindowByName("scelte");
    return panel ? panel->GetID(label) : 0;
}

TEST(ChooserClicks, DoubleClickOnAFolderEntersItAndNothingMore) {
    // What the new listing puts under the pointer: a picture, or a folder.
    struct Case {
        const char* folder;
        const char* inside;
        bool is_folder;
    } cases[] = {{"loghi", "nodo.png", false}, {"foto", "2024", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path root = test_support::made_folder(std::string("scelta_") + c.folder);
        fs::create_directories(root / c.folder);
        if (c.is_folder) {
            fs::create_directories(root / c.folder / c.inside);
        } else {
            write_png(root / c.folder / c.inside);
        }
        Window w(settings_in(root));
        open_image_chooser_for(w.state());
        w.frame();
        w.frame();
        const auto cell = w.find_text(std::string("[ ") + c.folder + " ]");
        ASSERT_TRUE(cell);

        w.double_click(*cell);
        w.frame();
        ASSERT_TRUE(w.state().chooser) << "the second click opened " << c.inside;
        EXPECT_FALSE(w.state().running_job || w.state().document);
        EXPECT_EQ(w.state().chooser->folder, root / c.folder);
        if (!c.is_folder) {
            // The second click started afresh: it chose the picture under it,
            // and a double click of its own opens it.
            EXPECT_EQ(w.state().chooser->chosen_files,
                      std::vector<fs::path>{root / c.folder / c.inside});
            w.pause();
            w.double_click(*cell);
            EXPECT_FALSE(w.state().chooser);
            // The open job runs on its own thread; its picture arrives in a
            // later frame.
            for (int i = 0; i < 1000 && !w.state().document; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                w.frame();
            }
            ASSERT_TRUE(w.state().document);
            EXPECT_EQ(w.state().document->path, root / c.folder / c.inside);
        }
    }
}

TEST(SizeFields, FollowThePictureAfterACropAndItsUndo) {
    Window w(settings_in(test_support::made_folder("misura")));
    AppState& s = w.state();
    open_photo(w, Page::Modifica);
    s.selection_active = true;
    s.selection = {100.0f, 50.0f, 339.0f, 338.0f};
    w.frame();
    const auto crop = w.find_text("Ritaglia", "scelte");
    ASSERT_TRUE(crop) << w.screen_texts();
    w.click(*crop);
    w.frame();
    ASSERT_EQ(s.document->image.width, 239u);
    ASSERT_EQ(s.document->image.height, 288u);
    EXPECT_EQ(s.image_size, (std::array<float, 2>{239.0f, 288.0f}));

    // Unchanged fields keep the picture as it is.
    const auto resize = w.find_text("Cambia misura", "scelte");
    ASSERT_TRUE(resize);
    w.click(*resize);
    w.frame();
    EXPECT_EQ(s.document->image.width, 239u);
    EXPECT_EQ(s.document->image.height, 288u);

    w.ctrl_key(Key::Z);
    w.ctrl_key(Key::Z);
    w.frame();
    ASSERT_EQ(s.document->image.width, 640u);
    EXPECT_EQ(s.image_size, (std::array<float, 2>{640.0f, 480.0f}));

    // A value being typed stands while the picture changes under it.
    const auto width = w.find_text("640.00 px", "scelte");
    ASSERT_TRUE(width);
    w.click(*width);
    w.type("320");
    w.ctrl_key(Key::Y);  // the crop again
    w.frame();
    ASSERT_EQ(s.document->image.width, 239u);
    EXPECT_EQ(s.image_size[0], 320.0f);
}

TEST(FocusedKeys, ANumberFieldTakesTheKeysAfterOneClick) {
    Window w(settings_in(test_support::made_folder("tasti")));
    AppState& s = w.state();
    open_photo(w, Page::Apri);
    const auto field = w.find_text("1000 px", "scelte");
    ASSERT_TRUE(field) << w.screen_texts();
    w.click(*field);
    w.frame();
    EXPECT_TRUE(ImGui::TempInputIsActive(side_panel_id("##nuova_larghezza")));
    s.fit_to_window = false;
    s.zoom = 2.0f;
    w.type("1");
    w.ctrl_key(Key::A);
    w.frame();
    EXPECT_EQ(s.zoom, 2.0f) << "the typed 1 zoomed";
    EXPECT_EQ(s.page, Page::Apri) << "Ctrl+A went to the picture";
    EXPECT_FALSE(s.selection_active);

    w.enter();
    EXPECT_EQ(s.new_image_width, 1u);
    w.type("1");
    EXPECT_EQ(s.zoom, 1.0f) << "once the field is left, 1 is the shortcut again";
}

TEST(FocusedKeys, SlidersTypeOnAClickAndTakeTheKeys) {
    enum class How { Click, DoubleClick, CtrlClick };
    for (How how : {How::Click, How::DoubleClick, How::CtrlClick}) {
        SCOPED_TRACE(int(how));
        Window w(settings_in(test_support::made_folder("cursore")));
        AppState& s = w.state();
        open_photo(w, Page::Impostazioni);
        const auto slider = w.find_text("1.00", "scelte");
        ASSERT_TRUE(slider);
        const bool dark = s.settings.scuro;
        switch (how) {
            case How::Click:
                w.click(*slider);
                break;
            case How::DoubleClick:
                w.double_click(*slider);
                break;
            case How::CtrlClick:
                w.ctrl_click(*slider);
                break;
        }
        w.frame();
        EXPECT_EQ(s.settings.zoom_testo, 1.0f) << "the click moved the slider";
        EXPECT_EQ(s.settings.scuro, dark);
        EXPECT_TRUE(ImGui::TempInputIsActive(side_panel_id("##grandezza")));
        s.fit_to_window = false;
        s.zoom = 2.0f;
        w.type("1");
        EXPECT_EQ(s.zoom, 2.0f) << "the typed 1 zoomed";
    }
}

TEST(SelectionDrag, StartsWhereTheButtonWentDown) {
    Window w(settings_in(test_support::made_folder("selezione")));
    AppState& s = w.state();
    open_photo(w, Page::Modifica);
    s.tool = Tool::Selezione;
    ImGuiWindow* view = ImGui::FindWindowByName("##centrale");
    ASSERT_NE(view, nullptr);
    const ImVec2 centre{view->Pos.x + view->Size.x * 0.5f, view->Pos.y + view->Size.y * 0.5f};
    const ImVec2 from{centre.x - 100.0f, centre.y - 80.0f};
    w.move(from);
    ASSERT_TRUE(s.hover_valid);
    const auto pressed_on = s.hover_pixel;
    w.drag(from, {from.x + 120.0f, from.y + 90.0f});
    ASSERT_TRUE(s.selection_active);
    EXPECT_EQ(s.selection[0], float(pressed_on[0]));
    EXPECT_EQ(s.selection[1], float(pressed_on[1]));
}

// A font cut short inside its outlines (an interrupted download) is listed
// and measures its letters but draws none: the text block says so, and a
// click on the picture leaves it as it was. The whole font's text is placed.
TEST(TextClicks, AFontThatDrawsNothingSaysSoAndPlacesNothing) {
    const fs::path folder = test_support::made_folder("caratteri");
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::optional<std::vector<uint8_t>> whole = read_font_file(dejavu);
    ASSERT_TRUE(whole);
    const fs::path cut = folder / "DejaVuSans.ttf";
    test_fonts::write_file(cut, test_fonts::cut_inside_table(*whole, "glyf", 300'000));
    for (const auto& [font, draws] : {std::pair{dejavu, true}, {cut, false}}) {
        SCOPED_TRACE(font);
        Window w(settings_in(folder));
        AppState& s = w.state();
        {
            std::lock_guard lock(s.font_list_slot->mutex);
            s.font_list_slot->fonts = std::vector<FontEntry>{{"DejaVu Sans", font, 0}};
        }
        s.tool = Tool::Testo;
        open_photo(w, Page::Modifica);
        // The side panel's lines read as one, since the hint wraps.
        std::string panel;
        std::istringstream lines(w.screen_texts());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("scelte: ", 0) == 0) {
                panel += line.substr(8);
            }
        }
        EXPECT_EQ(panel.find("Questocaratterenonriesceadisegnarelascritta.") != std::string::npos,
                  !draws)
            << panel;
        ImGuiWindow* view = ImGui::FindWindowByName("##centrale");
        ASSERT_NE(view, nullptr);
        w.click({view->Pos.x + view->Size.x * 0.5f, view->Pos.y + view->Size.y * 0.5f});
        ASSERT_EQ(s.document->undo.size(), draws ? 1u : 0u);
        if (draws) {
            EXPECT_EQ(s.document->undo.back().description, "Testo");
        }
        EXPECT_EQ(s.document->modified, draws);
        EXPECT_EQ(s.document->image == photo(640, 480), !draws);
    }
}

}  // namespace
}  // namespace pelorin
