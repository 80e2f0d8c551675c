/*
 * Tests the Apri page's buttons. A new image or a close waits in pending_action when the open
 * document has unsaved changes, and happens at once otherwise. A transparent new image is all zero
 * bytes. The Open button replaces any open chooser with a single-pick one in the remembered
 * folder, or in some folder when none is remembered.
 */
#include <filesystem>
#include <variant>

#include <gtest/gtest.h>

#include "src/pagine/apri.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Opens a 30 × 20 blank picture and sets its modified flag, so a test decides whether a later
// click must wait behind the question.
void open_blank(AppState& state, bool modified) {
    state.new_image_width = 30;
    state.new_image_height = 20;
    new_blank_document(state);
    state.document->modified = modified;
}

TEST(ApriPage, CreateWaitsBehindTheQuestionOnlyWhenChangesWouldBeLost) {
    AppState state;
    open_blank(state, true);
    // The width 7 differs from the open image's 30, so the test can tell whether a new image was
    // made.
    state.new_image_width = 7;
    state.page = Page::Apri;
    apri_create_clicked(state);
    apri_create_clicked(state);  // twice while the question is open: still one request
    ASSERT_TRUE(state.pending_action);
    EXPECT_TRUE(std::holds_alternative<document_action::NewImage>(*state.pending_action));
    // Still 30 wide and still on Apri: nothing is created while the question waits.
    EXPECT_EQ(state.document->image.width, 30u);
    EXPECT_EQ(state.page, Page::Apri);

    // A waiting open request is replaced by the later close.
    state.pending_action = document_action::Open{"/tmp/x.png"};
    apri_close_clicked(state);
    EXPECT_TRUE(std::holds_alternative<document_action::CloseImage>(*state.pending_action));
    EXPECT_TRUE(state.document);

    state.pending_action.reset();
    state.document->modified = false;
    apri_create_clicked(state);
    EXPECT_FALSE(state.pending_action);
    ASSERT_TRUE(state.document);
    // Without unsaved changes the image is made at once, 7 wide, and the page moves to Modifica.
    EXPECT_EQ(state.document->image.width, 7u);
    EXPECT_EQ(state.page, Page::Modifica);

    apri_close_clicked(state);
    EXPECT_FALSE(state.document);
    EXPECT_FALSE(state.pending_action);
}

TEST(ApriPage, TransparentNewImage) {
    AppState state;
    state.new_image_width = 2;
    state.new_image_height = 1;
    state.new_image_transparent = true;
    apri_create_clicked(state);
    ASSERT_TRUE(state.document);
    // A 2 × 1 picture is 8 RGBA bytes, all zero when transparent.
    EXPECT_EQ(state.document->image.pixels, (std::vector<uint8_t>(8, 0)));
}

TEST(ApriPage, OpenReplacesTheChooserInTheRememberedFolder) {
    fs::path dir = fs::temp_directory_path() / "pelorin_apri_test";
    fs::create_directories(dir);
    AppState state;
    state.settings.anteprime = false;
    state.chooser_purpose = ChooserPurpose::SaveImage;
    // A chooser with another purpose, title and mode is already open, so each expectation below
    // shows it was replaced.
    state.chooser = FileChooser::create("altro", ChooserMode::PickMany, std::nullopt, false);
    state.settings.ultima_cartella = dir;
    apri_open_clicked(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser->title, "Apri un'immagine");
    EXPECT_EQ(state.chooser->mode, ChooserMode::PickOne);
    // Both sides are made canonical, so different spellings of the same folder compare equal.
    EXPECT_EQ(fs::weakly_canonical(state.chooser->folder), fs::weakly_canonical(dir));
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::Open);

    // Without a remembered folder it still opens somewhere.
    state.settings.ultima_cartella.reset();
    apri_open_clicked(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_FALSE(state.chooser->folder.empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pelorin
