/*
 * Tests the undo history. kept_undo_count decides, from the sizes of the undo entries, how many of
 * the newest stay. push_history records the image it replaces under the step's description, raises
 * the revision, empties redo and drops the pictures derived from the old image. undo and redo move
 * images between the two stacks and also raise the revision. set_document, new_blank_document and
 * apply_document_action reset the state tied to the old picture.
 */
#include <gtest/gtest.h>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"

namespace pelorin {
namespace {

// One mebibyte, the unit of the history's memory limit.
constexpr uint64_t MIB = 1024 * 1024;

// A 2 × 1 opaque picture whose red channel carries the tag, so images can be told apart by
// equality.
RgbaImage tagged(uint8_t tag) {
    return RgbaImage::filled(2, 1, tag, 0, 0, 255);
}

void open_in(AppState& state, RgbaImage image) {
    set_document(state, new_document(std::move(image), std::nullopt));
}

// The cases show the rule: at most 40 entries and 600 MiB, counted from the newest back, and the
// newest two stay whatever their size. With 200 MiB − 2 bytes, 200 MiB, 200 MiB, 1 byte and 1 byte
// the total is exactly 600 MiB, so all 5 stay. With 200 MiB − 1 the total is one byte over and the
// oldest goes. Counting stops at the first entry that passes the limit, so in 1, 700 MiB, 1, 1 the
// 700 MiB entry and the byte behind it both go.
TEST(HistoryLimits, KeptCountOverSizes) {
    struct Case {
        std::vector<uint64_t> sizes;  // oldest first
        size_t kept;
    } cases[] = {
        {{}, 1},  // never called on an empty stack, but stays sane
        {{8}, 1},
        {std::vector<uint64_t>(41, 8), 40},
        {std::vector<uint64_t>(40, 8), 40},
        // The newest two always stay, however large.
        {{400 * MIB, 400 * MIB, 400 * MIB}, 2},
        {{5000 * MIB, 5000 * MIB}, 2},
        // Exactly 600 MiB is within the limit; one byte more is not.
        {{200 * MIB, 200 * MIB, 200 * MIB, 200 * MIB}, 3},
        {{1, 200 * MIB, 200 * MIB, 200 * MIB}, 3},
        {{200 * MIB - 2, 200 * MIB, 200 * MIB, 1, 1}, 5},
        {{200 * MIB - 1, 200 * MIB, 200 * MIB, 1, 1}, 4},
        // An old small entry behind a too-large one goes as well.
        {{1, 700 * MIB, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kept_undo_count(c.sizes), c.kept) << "entries: " << c.sizes.size();
    }
}

// Forty-one pushes make 41 entries, and the oldest, the image before step 1, is dropped. Each
// entry holds the image its step replaced, named after that step, so the front holds tag 1 under
// "Passo 2". The revision starts at 1 on open and rises once per push: 1 + 41 = 42.
TEST(History, FortyOneStepsKeepTheNewestForty) {
    AppState state;
    open_in(state, tagged(0));
    for (int i = 1; i <= 41; ++i) {
        push_history(state, tagged(static_cast<uint8_t>(i)), "Passo " + std::to_string(i));
    }
    const Document& doc = *state.document;
    ASSERT_EQ(doc.undo.size(), 40u);
    EXPECT_EQ(doc.undo.front().image, tagged(1));  // the image before step 2
    EXPECT_EQ(doc.undo.front().description, "Passo 2");
    EXPECT_EQ(doc.undo.back().image, tagged(40));
    EXPECT_EQ(doc.image, tagged(41));
    EXPECT_EQ(doc.revision, 42u);
    EXPECT_EQ(state.status_text, "Passo 41 (Ctrl+Z per annullare)");
}

TEST(History, RealLargeImagesSettleAtSixHundredMebibytes) {
    // 200 MiB each: three fit exactly within the limit, a fourth does not.
    const uint32_t w = 10240;
    // 10240 × 5120 × 4 bytes is 209715200, exactly 200 MiB per image. The four pushes leave
    // entries holding the opening image and images 1, 2 and 3. Only the newest three fit, so the
    // front is image 1.
    const uint32_t h = 5120;
    AppState state;
    open_in(state, RgbaImage::filled(w, h));
    for (int i = 0; i < 4; ++i) {
        RgbaImage next;
        next.width = w;
        next.height = h;
        next.pixels.assign(RgbaImage::byte_length(w, h), static_cast<uint8_t>(i + 1));
        push_history(state, std::move(next), "Grande");
    }
    const Document& doc = *state.document;
    ASSERT_EQ(doc.undo.size(), 3u);
    EXPECT_EQ(doc.undo.front().image.pixels[0], 1);
    EXPECT_EQ(doc.image.pixels[0], 4);
}

TEST(History, UndoRedoMoveImagesBetweenStacks) {
    AppState state;
    open_in(state, tagged(0));
    push_history(state, tagged(1), "Ruota");
    push_history(state, tagged(2), "Taglia");
    // Cleared by hand so the test can see undo mark the document modified again.
    state.document->modified = false;
    state.preview_picture = tagged(9);
    state.preview_key = "chiave";
    state.used_colors = {Rgb{1, 2, 3}};
    state.vector_result = std::make_shared<const trace::VectorDocument>();

    // After the open and two pushes the revision is 3. Undo makes it 4 and the redo below makes it
    // 5, and the extra redo leaves it at 5.
    undo(state);
    const Document& doc = *state.document;
    EXPECT_EQ(doc.image, tagged(1));
    EXPECT_EQ(state.status_text, "Annullato: Taglia");
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc.revision, 4u);
    EXPECT_FALSE(state.preview_picture);
    EXPECT_TRUE(state.preview_key.empty());
    EXPECT_EQ(state.used_colors.size(), 1u);  // undo keeps the colour list
    EXPECT_FALSE(state.vector_result) << "a drawing of the picture undone";

    state.vector_result = std::make_shared<const trace::VectorDocument>();
    redo(state);
    EXPECT_EQ(doc.image, tagged(2));
    EXPECT_EQ(state.status_text, "Rifatto: Taglia");
    EXPECT_FALSE(state.vector_result) << "a drawing of the picture redone over";
    EXPECT_EQ(state.used_colors.size(), 1u);
    EXPECT_EQ(doc.undo.size(), 2u);
    EXPECT_TRUE(doc.redo.empty());

    // Redo with nothing to redo changes nothing, not even the status.
    redo(state);
    EXPECT_EQ(doc.image, tagged(2));
    EXPECT_EQ(state.status_text, "Rifatto: Taglia");
    EXPECT_EQ(doc.revision, 5u);
}

TEST(History, NewStepEmptiesRedoAndDropsDerivedPictures) {
    AppState state;
    open_in(state, tagged(0));
    push_history(state, tagged(1), "A");
    undo(state);
    ASSERT_EQ(state.document->redo.size(), 1u);
    state.used_colors = {Rgb{1, 2, 3}};
    state.vector_result = std::make_shared<const trace::VectorDocument>();
    // Unlike undo, a new step also clears the colour list.
    push_history(state, tagged(2), "B");
    EXPECT_TRUE(state.document->redo.empty());
    EXPECT_TRUE(state.used_colors.empty());
    EXPECT_FALSE(state.vector_result);
    EXPECT_EQ(state.document->undo.back().image, tagged(0));
}

TEST(History, UndoWithFloatingPieceOnlyDropsThePiece) {
    AppState state;
    open_in(state, tagged(0));
    push_history(state, tagged(1), "Pennello");
    state.floating_piece = FloatingPiece{tagged(7), {3.0f, 4.0f}};
    // The first undo only drops the floating piece and shows its own status. The image and history
    // are untouched until the second undo.
    undo(state);
    EXPECT_FALSE(state.floating_piece);
    EXPECT_EQ(state.status_text, "Incolla annullato");
    EXPECT_EQ(state.document->image, tagged(1));
    undo(state);
    EXPECT_EQ(state.document->image, tagged(0));
}

TEST(History, PushWithoutDocumentOnlyClearsDerivedState) {
    AppState state;
    state.used_colors = {Rgb{1, 2, 3}};
    state.preview_key = "k";
    // With no document the push stores nothing, yet the derived state tied to a picture is still
    // cleared.
    push_history(state, tagged(1), "Ruota");
    EXPECT_FALSE(state.document);
    EXPECT_TRUE(state.used_colors.empty());
    EXPECT_TRUE(state.preview_key.empty());
    EXPECT_EQ(state.status_text, READY_TEXT);
}

TEST(Document, SettingADocumentResetsWhatBelongedToTheOldPicture) {
    AppState state;
    state.selection_active = true;
    state.floating_piece = FloatingPiece{tagged(1), {0, 0}};
    state.pan = {5, 6};
    state.fit_to_window = false;
    state.image_texture_revision = 9;
    state.used_colors = {Rgb{1, 1, 1}};
    state.preview_key = "k";
    // The name is the file name with its case kept; a document without a path is called "nuova
    // immagine".
    set_document(state, new_document(RgbaImage::filled(30, 20), std::filesystem::path("/a/b.PNG")));
    EXPECT_EQ(state.document->name, "b.PNG");
    EXPECT_EQ(state.document->revision, 1u);
    EXPECT_FALSE(state.document->modified);
    EXPECT_EQ(state.image_size[0], 30.0f);
    EXPECT_EQ(state.image_size[1], 20.0f);
    EXPECT_FALSE(state.selection_active);
    EXPECT_FALSE(state.floating_piece);
    EXPECT_TRUE(state.fit_to_window);
    EXPECT_EQ(state.image_texture_revision, 0u);
    EXPECT_TRUE(state.used_colors.empty());
    EXPECT_TRUE(state.preview_key.empty());
    EXPECT_EQ(new_document(tagged(0), std::nullopt).name, "nuova immagine");
}

TEST(Document, BlankImageSidesAreLimited) {
    AppState state;
    state.new_image_width = 0;
    state.new_image_height = 25000;
    // The sides are limited: a width of 0 becomes 1 and a height of 25000 becomes 20000. Byte 3 is
    // the first pixel's alpha, so an opaque blank image has 255 there; with new_image_transparent
    // every byte is 0 instead.
    new_blank_document(state);
    EXPECT_EQ(state.document->image.width, 1u);
    EXPECT_EQ(state.document->image.height, 20000u);
    EXPECT_EQ(state.document->image.pixels[3], 255);
    EXPECT_EQ(state.page, Page::Modifica);

    state.new_image_width = 3;
    state.new_image_height = 2;
    state.new_image_transparent = true;
    apply_document_action(state, document_action::NewImage{});
    EXPECT_EQ(state.document->image, RgbaImage::filled(3, 2, 0, 0, 0, 0));

    state.preview_picture = tagged(1);
    // Closing drops the document and its preview picture too.
    apply_document_action(state, document_action::CloseImage{});
    EXPECT_FALSE(state.document);
    EXPECT_FALSE(state.preview_picture);
}

}  // namespace
}  // namespace pelorin
