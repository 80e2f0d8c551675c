/*
 * Drives the input handlers on a bare AppState, with no window, and checks what each event does to
 * the document, its history, the view and the choosers. The last argument of handle_events tells
 * whether a text field has the focus, which decides which shortcuts still act. Helpers build key
 * presses and other events, open a flat grey image and count clipboard traffic. Further cases
 * cover files dropped onto pages, input blocked by a warning or chooser, and the buttons of the
 * unsaved-changes and close questions.
 */
#include "src/app/input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/app/dialogs.h"
#include "src/app/piattaforma/tests/fake_window.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Built during static initialisation, before any test runs; the drop tests work under
// scratch_root().
const auto* const scratch = test_support::register_scratch(true);

// A key press; both modifiers default to off.
InputEvent key(Key k, bool ctrl = false, bool shift = false) {
    InputEvent e;
    e.kind = InputEvent::Kind::KeyPress;
    e.key = k;
    e.modifiers.ctrl = ctrl;
    e.modifiers.shift = shift;
    return e;
}

InputEvent event(InputEvent::Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
}

// An opaque grey image of w by h with no file path, installed through set_document.
void open_blank(AppState& state, uint32_t w, uint32_t h) {
    set_document(state, new_document(RgbaImage::filled(w, h, 9, 9, 9, 255), std::nullopt));
}

// Counts the offers and hands out one image.
class FakeClipboard final : public ClipboardService {
public:
    // Accepts every offer and counts it.
    bool offer_image(std::shared_ptr<const RgbaImage>) override {
        ++offers;
        return true;
    }
    std::optional<ClipboardImage> read_image() override {
        ++reads;
        // Always one opaque 1 by 1 pixel, so a paste with no document yields a new one.
        return ClipboardImage{1, 1, {1, 2, 3, 255}};
    }
    int offers = 0;
    int reads = 0;
};

// Shift+Plus multiplies by 1.25 from 30: 37.5, then 46.875 clamped to 40, then 40 again. Minus
// multiplies by 0.8: 0.03 to 0.024 to 0.0192, clamped to 0.02.
TEST(Keys, ZoomStepsAreClampedAndLeaveFitMode) {
    AppState state;
    state.zoom = 30.0f;
    std::vector<float> seen;
    for (int i = 0; i < 3; ++i) {
        handle_events(state, {key(Key::Plus, false, true)}, false);
        seen.push_back(state.zoom);
    }
    EXPECT_EQ(seen, (std::vector<float>{37.5f, 40.0f, 40.0f}));
    EXPECT_FALSE(state.fit_to_window);

    state.zoom = 0.03f;
    handle_events(state, {key(Key::Minus), key(Key::Minus)}, false);
    EXPECT_EQ(state.zoom, 0.02f);

    state.zoom = 2.0f;
    handle_events(state, {key(Key::Plus, true)}, false);
    EXPECT_EQ(state.zoom, 2.0f) << "Ctrl+Plus does not zoom";
    handle_events(state, {key(Key::Equals)}, true);
    EXPECT_EQ(state.zoom, 2.0f) << "typing + in a text field does not zoom";

    state.pan = {5.0f, 6.0f};
    // Num0 fits the image to the window and recentres; Num1 shows it at 1:1 and leaves fit mode.
    handle_events(state, {key(Key::Num0)}, false);
    EXPECT_TRUE(state.fit_to_window);
    EXPECT_EQ(state.pan, (std::array<float, 2>{0.0f, 0.0f}));
    handle_events(state, {key(Key::Num1)}, false);
    EXPECT_FALSE(state.fit_to_window);
    EXPECT_EQ(state.zoom, 1.0f);
}

TEST(Keys, WhichShortcutsActWhileATextFieldHasTheFocus) {
    // Undo, redo, save and open act in a text field; select-all does not.
    struct Case {
        InputEvent e;
        bool focused;
        // The expected effects: one step undone, one redone, a chooser opened, the whole image
        // selected.
        bool undone, redone, chooser, selected;
    } cases[] = {
        {key(Key::Z, true), true, true, false, false, false},
        {key(Key::Z, true, true), true, false, true, false, false},
        {key(Key::Y, true), false, false, true, false, false},
        {key(Key::O, true), true, false, false, true, false},
        {key(Key::S, true, true), true, false, false, true, false},  // the save chooser
        {key(Key::A, true), true, false, false, false, false},
        {key(Key::A, true), false, false, false, false, true},
        {key(Key::Z), false, false, false, false, false},  // no Ctrl
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(int(c.e.key)) + (c.focused ? " focused" : ""));
        AppState state;
        open_blank(state, 4, 2);
        push_history(state, RgbaImage::filled(4, 2, 1, 1, 1, 255), "Uno");
        push_history(state, RgbaImage::filled(4, 2, 2, 2, 2, 255), "Due");
        undo(state);  // one step to undo, one to redo
        handle_events(state, {c.e}, c.focused);
        // Undo leaves 0 steps on the undo stack, redo brings it back to 2, anything else keeps the
        // 1 set up above.
        EXPECT_EQ(state.document->undo.size(), c.undone ? 0u : c.redone ? 2u : 1u);
        EXPECT_EQ(state.chooser.has_value(), c.chooser);
        EXPECT_EQ(state.selection_active, c.selected);
        if (c.selected) {
            // Select-all covers the whole 4 by 2 image and switches to the selection tool on
            // Modifica.
            EXPECT_EQ(state.selection, (std::array<float, 4>{0, 0, 4, 2}));
            EXPECT_EQ(state.tool, Tool::Selezione);
            EXPECT_EQ(state.page, Page::Modifica);
        }
    }
}

// Ctrl+O opens a single-file chooser in settings.ultima_cartella, showing thumbnails as
// settings.anteprime says.
TEST(Keys, OpenChooserStartsInTheLastFolder) {
    AppState state;
    state.settings.ultima_cartella = fs::temp_directory_path();
    state.settings.anteprime = false;
    handle_events(state, {key(Key::O, true)}, false);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser->title, "Apri un'immagine");
    EXPECT_EQ(state.chooser->mode, ChooserMode::PickOne);
    EXPECT_EQ(state.chooser->folder, fs::temp_directory_path());
    EXPECT_FALSE(state.chooser->show_thumbnails);
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::Open);
}

// Escape removes one thing per press, the floating piece before the selection, and neither adds
// history; it acts with a text field focused too.
TEST(Keys, EscapeDropsThePieceFirstThenTheSelection) {
    AppState state;
    open_blank(state, 4, 4);
    state.selection_active = true;
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1), {0, 0}};
    handle_events(state, {key(Key::Escape)}, true);
    EXPECT_FALSE(state.floating_piece);
    EXPECT_TRUE(state.selection_active);
    handle_events(state, {key(Key::Escape)}, true);
    EXPECT_FALSE(state.selection_active);
    EXPECT_TRUE(state.document->undo.empty());

    // Enter fixes the floating piece into the image as one history step named Incolla.
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 0, 0, 0, 255), {1, 1}};
    handle_events(state, {key(Key::Enter)}, false);
    EXPECT_FALSE(state.floating_piece);
    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo[0].description, "Incolla");
}

// Delete, sent here with Ctrl, makes the selected block transparent. The corners are sorted,
// rounded outward and clamped to the 6 by 4 image: {3.5, 2.2, 1.2, 0.5} becomes x 1 to 4, y 0 to
// 3; a block left empty adds no history.
TEST(Keys, DeleteClearsTheClampedSelection) {
    struct Case {
        std::array<float, 4> selection;
        bool changes;
        uint32_t left, top, right, bottom;  // cleared block
    } cases[] = {
        {{3.5f, 2.2f, 1.2f, 0.5f}, true, 1, 0, 4, 3},  // any corner order, outward rounding
        {{-5, -5, 1, 9}, true, 0, 0, 1, 4},            // clamped into the image
        {{7, 1, 9, 3}, false, 0, 0, 0, 0},             // wholly outside
        {{1.2f, 1, 1.8f, 3}, true, 1, 1, 2, 3},        // thin, but one pixel after rounding
        {{6, 0, 6, 4}, false, 0, 0, 0, 0},             // at the edge, nothing after clamping
    };
    for (const Case& c : cases) {
        AppState state;
        open_blank(state, 6, 4);
        state.selection_active = true;
        state.selection = c.selection;
        handle_events(state, {key(Key::Delete, true)}, false);
        if (!c.changes) {
            EXPECT_TRUE(state.document->undo.empty());
            continue;
        }
        ASSERT_EQ(state.document->undo.size(), 1u);
        EXPECT_EQ(state.document->undo[0].description, "Svuota selezione");
        EXPECT_TRUE(state.selection_active);
        const RgbaImage& img = state.document->image;
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 6; ++x) {
                bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                // The alpha byte of pixel (x, y) in a 6-wide RGBA buffer; only the block's pixels
                // drop to 0.
                EXPECT_EQ(img.pixels[(y * 6 + x) * 4 + 3], inside ? 0 : 255) << x << "," << y;
            }
        }
    }
}

// A Paste event and Ctrl+V in one frame read the clipboard once; with no document the pixel
// becomes a new one. Copy is left to a focused text field and offered to the clipboard only
// without focus.
TEST(Keys, PasteEventAndCtrlVPasteOnceAndCopyNeedsNoFocus) {
    AppState state;
    auto clip = std::make_shared<FakeClipboard>();
    state.clipboard = clip;
    handle_events(state, {event(InputEvent::Kind::Paste), key(Key::V, true)}, false);
    EXPECT_EQ(clip->reads, 1);
    ASSERT_TRUE(state.document) << "pasted as a new picture";

    handle_events(state, {event(InputEvent::Kind::Copy)}, true);
    EXPECT_EQ(clip->offers, 0) << "copy in a text field is the field's";
    handle_events(state, {event(InputEvent::Kind::Copy)}, false);
    EXPECT_EQ(clip->offers, 1);
}

// Blocker 0 shows a warning, blocker 1 an open chooser; in both the keys and the dropped path
// change nothing: no undo, no job, no new chooser.
TEST(Input, IgnoredWhileTheChooserOrAWarningIsOpen) {
    for (int blocker = 0; blocker < 2; ++blocker) {
        AppState state;
        open_blank(state, 2, 2);
        push_history(state, RgbaImage::filled(2, 2), "Uno");
        if (blocker == 0) {
            state.error_text = "errore";
        } else {
            state.chooser = FileChooser{};
        }
        FrameInput input;
        input.events = {key(Key::Z, true), key(Key::O, true)};
        input.dropped_paths = {(scratch_root() / "x.png").string()};
        handle_frame_input(state, input, false);
        EXPECT_EQ(state.document->undo.size(), 1u);
        EXPECT_FALSE(state.running_job);
        EXPECT_EQ(state.chooser.has_value(), blocker == 1);
    }
}

// On Converti every dropped image is queued: folders expand to their images in name order,
// non-images are skipped and repeats are kept. Other pages open the first image; with unsaved
// changes the open waits as a pending action; with no image nothing happens.
TEST(Drops, ConvertPageQueuesOtherPagesOpenTheFirstImage) {
    fs::path folder = scratch_root() / "drops";
    fs::create_directories(folder / "sub");
    SaveOptions o;
    o.extension = "png";
    for (const char* name : {"sub/b.png", "sub/a.png", "c.png"}) {
        ASSERT_TRUE(save_image_file(RgbaImage::filled(1, 1), folder / name, o));
    }
    // A non-image file, skipped on every page.
    std::ofstream(folder / "note.txt") << "x";

    AppState state;
    state.page = Page::Converti;
    std::vector<std::string> drop = {(folder / "sub").string(), (folder / "c.png").string(),
                                     (folder / "c.png").string(), (folder / "note.txt").string(),
                                     (folder / "sub").string()};
    handle_dropped_paths(state, drop);
    std::vector<fs::path> want = {folder / "sub/a.png", folder / "sub/b.png", folder / "c.png",
                                  folder / "sub/a.png", folder / "sub/b.png"};
    EXPECT_EQ(state.batch_paths, want);
    EXPECT_FALSE(state.running_job);

    AppState other;
    other.page = Page::Modifica;
    handle_dropped_paths(other, {(folder / "note.txt").string(), (folder / "c.png").string(),
                                 (folder / "sub/a.png").string()});
    ASSERT_TRUE(other.running_job);
    EXPECT_EQ(other.running_job->label, "Apro c.png…");

    AppState edited;
    edited.page = Page::Modifica;
    open_blank(edited, 2, 2);
    edited.document->modified = true;
    handle_dropped_paths(edited, {(folder / "c.png").string()});
    EXPECT_FALSE(edited.running_job);
    ASSERT_TRUE(edited.pending_action);
    EXPECT_EQ(std::get<document_action::Open>(*edited.pending_action).path,
              (folder / "c.png").string());

    AppState none;
    handle_dropped_paths(none, {(folder / "note.txt").string()});
    EXPECT_FALSE(none.running_job);
    EXPECT_FALSE(none.pending_action);
}

// Any Enter key press counts, whatever its modifiers; a Text event carrying Enter does not.
TEST(Dialogs, WarningClosesWithOkOrEnterOnly) {
    EXPECT_TRUE(enter_pressed({key(Key::Other), key(Key::Enter, true, true)}));
    EXPECT_FALSE(enter_pressed({key(Key::Escape)}));
    InputEvent release = key(Key::Enter);
    release.kind = InputEvent::Kind::Text;
    EXPECT_FALSE(enter_pressed({release}));
    AppState state;
    state.error_text = "x";
    dismiss_error(state);
    EXPECT_FALSE(state.error_text);
}

// Discard carries out the pending action at once (a new 7-wide image, unmodified); SaveFirst drops
// the action and, the image having no path, opens the save chooser; Cancel only clears the
// question.
TEST(Dialogs, UnsavedChangesButtons) {
    {
        AppState state;
        open_blank(state, 2, 2);
        state.document->modified = true;
        state.pending_action = document_action::NewImage{};
        state.new_image_width = 7;
        discard_confirm_buttons(state, DiscardChoice::Discard, document_action::NewImage{});
        EXPECT_FALSE(state.pending_action);
        EXPECT_EQ(state.document->image.width, 7u) << "carried out without a further question";
        EXPECT_FALSE(state.document->modified);
    }
    {
        AppState state;
        open_blank(state, 2, 2);
        state.document->modified = true;
        state.pending_action = document_action::CloseImage{};
        discard_confirm_buttons(state, DiscardChoice::SaveFirst, document_action::CloseImage{});
        EXPECT_FALSE(state.pending_action);
        EXPECT_TRUE(state.document) << "the action is dropped";
        ASSERT_TRUE(state.chooser) << "no path of its own: the save chooser";
        EXPECT_EQ(state.chooser_purpose, ChooserPurpose::SaveImage);
    }
    {
        AppState state;
        open_blank(state, 2, 2);
        state.document->modified = true;
        state.pending_action = document_action::CloseImage{};
        discard_confirm_buttons(state, DiscardChoice::Cancel, document_action::CloseImage{});
        EXPECT_FALSE(state.pending_action);
        EXPECT_TRUE(state.document->modified);
        EXPECT_FALSE(state.chooser);
    }
}

// Cancel and Save leave the window open without sending a command; only CloseWithoutSaving allows
// the close and sends "close".
TEST(Dialogs, CloseQuestionButtons) {
    AppState state;
    open_blank(state, 2, 2);
    state.document->modified = true;
    state.show_close_confirm = true;
    fake::FakeCommands commands;
    close_confirm_buttons(state, CloseChoice::Cancel, commands);
    EXPECT_FALSE(state.show_close_confirm);
    EXPECT_TRUE(commands.calls.empty());

    state.show_close_confirm = true;
    close_confirm_buttons(state, CloseChoice::Save, commands);
    EXPECT_FALSE(state.show_close_confirm);
    EXPECT_TRUE(state.chooser) << "an image without a path asks where to save";
    EXPECT_TRUE(commands.calls.empty()) << "saving does not close";

    state.show_close_confirm = true;
    close_confirm_buttons(state, CloseChoice::CloseWithoutSaving, commands);
    EXPECT_TRUE(state.close_allowed);
    EXPECT_EQ(commands.calls, std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace pelorin
