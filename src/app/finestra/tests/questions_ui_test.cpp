// The questions the window asks ("Il file c'è già", "Modifiche non salvate",
// "Chiudere Pelorin?", "Attenzione") driven through the whole window: each
// stays in front and answerable until it is answered, and the window behind
// it takes no clicks or shortcuts meanwhile.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/app/documento/document.h"
#include "src/app/finestra/tests/window_fixtures.h"
#include "src/app/finestra/tests/window_harness.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test_window::photo;
using test_window::settings_in;
using test_window::Window;

const auto* const scratch = test_support::register_scratch(true);

// A modified 640 × 480 picture saved once as `folder`/foto.png, on the edit
// page with the brush, one history step to undo.
void open_modified_photo(Window& w, const fs::path& folder) {
    AppState& s = w.state();
    SaveOptions o;
    o.extension = "png";
    ASSERT_TRUE(save_image_file(photo(640, 480), folder / "foto.png", o));
    set_document(s, new_document(photo(640, 480), folder / "foto.png"));
    push_history(s, photo(640, 480), "Prova");
    s.page = Page::Modifica;
    s.tool = Tool::Pennello;
    for (int i = 0; i < 3; ++i) {
        w.frame();
    }
}

ImVec2 picture_centre() {
    ImGuiWindow* view = ImGui::FindWindowByName("##centrale");
    EXPECT_NE(view, nullptr);
    return view ? ImVec2{view->Pos.x + view->Size.x * 0.5f, view->Pos.y + view->Size.y * 0.5f}
                : ImVec2{};
}

// One question: how it is asked, the button that answers it, whether it is
// still waiting.
struct Question {
    const char* title;
    std::function<void(AppState&)> ask;
    const char* answer;
    std::function<bool(const AppState&)> waiting;
};

// The save chooser asking whether to replace foto.png.
const Question OVERWRITE{
    "Il file c'è già",
    [](AppState& s) {
        save_as_dialog(s);
        s.chooser->pending_overwrite = s.document->path;
        s.chooser->pending_overwrite_ext = "png";
    },
    "No",
    [](const AppState& s) { return s.chooser && s.chooser->pending_overwrite; },
};
const Question DISCARD{
    "Modifiche non salvate",
    [](AppState& s) { s.pending_action = document_action::NewImage{}; },
    "Annulla",
    [](const AppState& s) { return s.pending_action.has_value(); },
};
const Question CLOSE{
    "Chiudere Pelorin?",
    [](AppState& s) { s.show_close_confirm = true; },
    "Annulla",
    [](const AppState& s) { return s.show_close_confirm; },
};
const Question FAILURE{
    "Attenzione",
    [](AppState& s) { s.error_text = "Non riesco a salvare: il disco è pieno"; },
    "OK",
    [](const AppState& s) { return s.error_text.has_value(); },
};

void click_answer(Window& w, const Question& q) {
    const auto button = w.find_text(q.answer, q.title);
    ASSERT_TRUE(button) << q.title << " shows no " << q.answer << "\n" << w.screen_texts();
    w.click(*button);
    w.frame();
}

TEST(Questions, TheOverwriteQuestionOutlastsClicksOnTheChooserAndTheMenu) {
    // Beside the question: the chooser's title, a tab of the menu; then each
    // answer.
    struct Case {
        const char* beside;
        const char* beside_window;
        const char* answer;
    } cases[] = {
        {"Salva l'immagine", "Salva l'immagine", "No"},
        {"Converti", "menu", "No"},
        {"Salva l'immagine", "Salva l'immagine", "Sì, sostituisci"},
        {"Converti", "menu", "Sì, sostituisci"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.beside) + ", then " + c.answer);
        const fs::path folder = test_support::made_folder("sostituisci");
        Window w(settings_in(folder));
        AppState& s = w.state();
        open_modified_photo(w, folder);
        OVERWRITE.ask(s);
        w.frame();
        w.frame();
        ASSERT_TRUE(w.find_text(c.answer, OVERWRITE.title)) << w.screen_texts();

        const auto beside = w.find_text(c.beside, c.beside_window);
        ASSERT_TRUE(beside) << w.screen_texts();
        w.click(*beside);
        w.frame();
        w.pause();
        EXPECT_EQ(s.page, Page::Modifica) << "the menu took the click";
        ASSERT_TRUE(OVERWRITE.waiting(s));

        const auto answer = w.find_text(c.answer, OVERWRITE.title);
        ASSERT_TRUE(answer) << w.screen_texts();
        w.click(*answer);
        w.frame();
        EXPECT_FALSE(OVERWRITE.waiting(s)) << c.answer << " did not answer";
        const bool replaced = std::string(c.answer) != "No";
        EXPECT_EQ(s.chooser.has_value(), !replaced);
        EXPECT_EQ(s.document->modified, !replaced);
    }
}

TEST(Questions, ThePictureAndItsShortcutsWaitForTheAnswer) {
    for (const Question* q : {&DISCARD, &CLOSE, &FAILURE}) {
        SCOPED_TRACE(q->title);
        const fs::path folder = test_support::made_folder("pennello");
        Window w(settings_in(folder));
        AppState& s = w.state();
        open_modified_photo(w, folder);
        q->ask(s);
        w.frame();
        w.frame();
        const RgbaImage before = s.document->image;
        const uint64_t revision = s.document->revision;

        w.click(picture_centre());
        w.drag(picture_centre(), {picture_centre().x + 40.0f, picture_centre().y + 30.0f});
        w.ctrl_key(Key::Z);
        w.ctrl_key(Key::A);
        w.frame();
        EXPECT_EQ(s.document->revision, revision);
        EXPECT_TRUE(s.document->image.pixels == before.pixels) << "the brush painted";
        EXPECT_FALSE(s.selection_active) << "Ctrl+A selected";
        ASSERT_TRUE(q->waiting(s));

        w.pause();
        click_answer(w, *q);
        EXPECT_FALSE(q->waiting(s)) << q->answer << " did not answer";
        // Answered, the same click paints.
        w.pause();
        w.click(picture_centre());
        w.frame();
        EXPECT_NE(s.document->revision, revision) << "the click was not on the picture";
    }
}

// Questions asked together are answered from the front one down, each in
// its turn, whatever is clicked beside them meanwhile.
TEST(Questions, QuestionsAskedTogetherAreAnsweredInTurn) {
    const std::vector<std::vector<const Question*>> stacks = {
        {&OVERWRITE, &FAILURE},
        {&DISCARD, &CLOSE},
        {&DISCARD, &FAILURE},
        {&OVERWRITE, &CLOSE, &FAILURE},
    };
    for (const std::vector<const Question*>& stack : stacks) {
        std::string name;
        for (const Question* q : stack) {
            name += std::string(q->title) + " / ";
        }
        SCOPED_TRACE(name);
        const fs::path folder = test_support::made_folder("insieme");
        Window w(settings_in(folder));
        AppState& s = w.state();
        open_modified_photo(w, folder);
        for (const Question* q : stack) {
            q->ask(s);
        }
        w.frame();
        w.frame();
        for (size_t i = stack.size(); i-- > 0;) {
            const Question& front = *stack[i];
            SCOPED_TRACE(front.title);
            const auto tab = w.find_text("Converti", "menu");
            ASSERT_TRUE(tab);
            w.click(*tab);
            w.click(picture_centre());
            w.frame();
            w.pause();
            click_answer(w, front);
            EXPECT_FALSE(front.waiting(s)) << front.answer << " did not answer";
            for (size_t j = 0; j < i; ++j) {
                EXPECT_TRUE(stack[j]->waiting(s)) << stack[j]->title << " went with it";
            }
        }
        EXPECT_EQ(s.page, Page::Modifica);
    }
}

// "Salva" of "Chiudere Pelorin?" for a picture never saved opens the save
// chooser while "Modifiche non salvate" still waits: the chooser comes
// behind that question, which is answered first.
TEST(Questions, AChooserOpenedByAnAnswerComesBehindTheQuestionLeft) {
    Window w(settings_in(test_support::made_folder("mai_salvata")));
    AppState& s = w.state();
    set_document(s, new_document(photo(640, 480), std::nullopt));
    push_history(s, photo(640, 480), "Prova");
    s.page = Page::Modifica;
    DISCARD.ask(s);
    CLOSE.ask(s);
    w.frame();
    w.frame();
    const auto save = w.find_text("Salva", CLOSE.title);
    ASSERT_TRUE(save) << w.screen_texts();
    w.click(*save);
    w.frame();
    ASSERT_TRUE(s.chooser);
    ASSERT_TRUE(DISCARD.waiting(s));
    w.pause();
    click_answer(w, DISCARD);
    EXPECT_FALSE(DISCARD.waiting(s)) << "the chooser hides the question";
    EXPECT_TRUE(s.chooser);
}

// A question withdrawn without its answer (the chooser closed when the
// sibling program asks to open a file) leaves nothing in front: the question
// above it, if any, is still answered, then the picture takes the brush.
TEST(Questions, AWithdrawnQuestionLeavesNothingInFront) {
    const std::vector<std::vector<const Question*>> stacks = {{&OVERWRITE}, {&OVERWRITE, &FAILURE}};
    for (const std::vector<const Question*>& stack : stacks) {
        SCOPED_TRACE(stack.size());
        const fs::path folder = test_support::made_folder("ritirata");
        Window w(settings_in(folder));
        AppState& s = w.state();
        open_modified_photo(w, folder);
        for (const Question* q : stack) {
            q->ask(s);
        }
        w.frame();
        w.frame();
        s.chooser.reset();
        w.frame();
        w.frame();
        for (size_t i = 1; i < stack.size(); ++i) {
            click_answer(w, *stack[i]);
            EXPECT_FALSE(stack[i]->waiting(s)) << stack[i]->title;
        }
        const uint64_t revision = s.document->revision;
        w.pause();
        w.click(picture_centre());
        w.frame();
        EXPECT_NE(s.document->revision, revision) << "the brush did not paint";
    }
}

}  // namespace
}  // namespace pelorin
