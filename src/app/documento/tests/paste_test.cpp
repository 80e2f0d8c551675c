/*
 * Checks copying, cutting, pasting and fixing a pasted piece against a small, fully known picture.
 * Each Fixture holds an AppState with a 4 × 3 document whose pixels encode their own coordinates,
 * wired to a FakeClipboard that records what is offered and returns what the test put in. The
 * tests call copy_or_cut, paste_from_clipboard and commit_paste on that state, then inspect
 * last_copy, floating_piece, the document image, its undo list and status_text. Because every
 * pixel carries its coordinates, the top-left pixel of a copied piece tells where the copy began.
 */
#include <gtest/gtest.h>

#include "src/app/documento/app_state.h"
#include "src/app/documento/paste.h"
#include "src/app/piattaforma/clipboard.h"
#include "src/app/piattaforma/tests/fake_window.h"

namespace pelorin {
namespace {

// A clipboard that hands out what the test put in and records offers.
class FakeClipboard final : public ClipboardService {
public:
    // Keeps the very pointer it is given, so a test can check that the clipboard and last_copy
    // share one piece. It always reports success.
    bool offer_image(std::shared_ptr<const RgbaImage> image) override {
        offered = std::move(image);
        return true;
    }
    // Returns whatever the test stored in content; left empty, it acts like a clipboard holding no
    // image.
    std::optional<ClipboardImage> read_image() override { return content; }
    std::shared_ptr<const RgbaImage> offered;
    std::optional<ClipboardImage> content;
};

// A 4 × 3 image whose pixel (x, y) is (x, y, 0, 255).
RgbaImage coordinates() {
    // Starting from filled(4, 3), the blue byte is never written. The copy test expects 0 there,
    // so filled must leave it at 0.
    RgbaImage img = RgbaImage::filled(4, 3);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            uint8_t* p = img.at(x, y);
            // x is at most 3 and y at most 2, so both fit in a byte unchanged.
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[3] = 255;
        }
    }
    return img;
}

// Copies the four channels into an array so EXPECT_EQ can compare them and print them on failure.
std::array<uint8_t, 4> pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

struct Fixture {
    // Member initialisers run before this body, so clipboard already exists when it is handed to
    // state, even though it is declared after state.
    Fixture() {
        state.clipboard = clipboard;
        set_document(state, new_document(coordinates(), std::nullopt));
    }
    AppState state;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
};

TEST(Copy, SelectionIsNormalisedAndClamped) {
    struct Case {
        std::array<float, 4> selection;
        uint32_t left, top, width, height;
    } cases[] = {
        {{1.2f, 0.5f, 2.7f, 2.0f}, 1, 0, 2, 2},
        {{2.7f, 2.0f, 1.2f, 0.5f}, 1, 0, 2, 2},    // dragged the other way
        {{-5.0f, 1.0f, 2.0f, 99.0f}, 0, 1, 2, 2},  // reaching outside
        {{1.0f, 0.0f, 1.4f, 3.0f}, 1, 0, 1, 3},    // a sliver still spans a pixel
        {{4.2f, 0.0f, 9.0f, 3.0f}, 0, 0, 4, 3},    // wholly outside: whole image
    };
    // A fresh Fixture for each case, so no last_copy or status is left over from the case before.
    for (const Case& c : cases) {
        Fixture f;
        f.state.selection_active = true;
        f.state.selection = c.selection;
        copy_or_cut(f.state, false);
        ASSERT_TRUE(f.state.last_copy);
        const RgbaImage& piece = *f.state.last_copy;
        EXPECT_EQ(piece.width, c.width) << c.selection[0];
        EXPECT_EQ(piece.height, c.height) << c.selection[0];
        EXPECT_EQ(pixel(piece, 0, 0),
                  (std::array<uint8_t, 4>{static_cast<uint8_t>(c.left), static_cast<uint8_t>(c.top),
                                          0, 255}));
        // Compares the shared pointers, not the pixels: the piece must be one object held by both.
        EXPECT_EQ(f.clipboard->offered, f.state.last_copy) << "one copy of the piece, shared";
        EXPECT_EQ(f.state.status_text, "Copiato negli appunti");
    }
}

// With selection {3.6, 0, 4.0, 3}, floor 3 and ceil 4 still leave a column. With {4.0, 0, 4.4, 3},
// clamping to the 4-pixel width leaves none, and that case falls back to the whole image like an
// empty selection.
TEST(Copy, SubPixelSelectionAfterClampingCopiesTheWholeImage) {
    Fixture f;
    f.state.selection_active = true;
    f.state.selection = {3.6f, 0.0f, 4.0f, 3.0f};  // floor 3, ceil 4: one pixel wide
    copy_or_cut(f.state, false);
    EXPECT_EQ(f.state.last_copy->width, 1u);
    f.state.selection = {4.0f, 0.0f, 4.4f, 3.0f};  // clamped to 4..4: nothing left
    copy_or_cut(f.state, false);
    EXPECT_EQ(f.state.last_copy->width, 4u);
}

TEST(Cut, ClearsTheRectangleInOneStep) {
    Fixture f;
    // No selection is active, so the cut takes the whole picture: everything becomes transparent
    // black in one undo step, and last_copy holds the picture as it was.
    copy_or_cut(f.state, true);
    EXPECT_EQ(f.state.document->image, RgbaImage::filled(4, 3, 0, 0, 0, 0));
    EXPECT_EQ(f.state.document->undo.size(), 1u);
    EXPECT_EQ(f.state.status_text, "Taglia (Ctrl+Z per annullare)");
    EXPECT_EQ(*f.state.last_copy, coordinates());

    // Exactly the rectangle is cleared: every other pixel stays.
    Fixture g;
    g.state.selection_active = true;
    g.state.selection = {1, 1, 3, 2};
    copy_or_cut(g.state, true);
    RgbaImage expected = coordinates();
    // Rows are stored contiguously at 4 bytes per pixel, so 8 bytes from (1, 1) are exactly pixels
    // (1, 1) and (2, 1). That is the selection {1, 1, 3, 2}: x 1..3 and y 1..2.
    std::fill_n(expected.at(1, 1), 8, uint8_t{0});  // (1, 1) and (2, 1)
    EXPECT_EQ(g.state.document->image, expected);
}

TEST(Paste, NothingAnywhereSaysSo) {
    AppState state;  // the do-nothing clipboard
    paste_from_clipboard(state);
    EXPECT_EQ(state.status_text, "Negli appunti non c'è un'immagine");
    EXPECT_FALSE(state.document);
}

TEST(Paste, WithoutDocumentOpensANewImage) {
    AppState state;
    auto clipboard = std::make_shared<FakeClipboard>();
    // 1 × 2 pixels × 4 channels = 8 bytes, all 77, so every channel of both pixels is 77.
    clipboard->content = ClipboardImage{1, 2, std::vector<uint8_t>(8, 77)};
    state.clipboard = clipboard;
    paste_from_clipboard(state);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->name, "nuova immagine");
    EXPECT_EQ(state.document->image, RgbaImage::filled(1, 2, 77, 77, 77, 77));
    EXPECT_EQ(state.status_text, "Immagine incollata come nuova");
    EXPECT_EQ(state.page, Page::Modifica);
    EXPECT_TRUE(state.document->modified) << "it is saved nowhere: closing asks";
    // Opening the pasted image is not itself an undoable step: undo leaves the picture as it is.
    undo(state);
    EXPECT_EQ(state.document->image, RgbaImage::filled(1, 2, 77, 77, 77, 77));
}

// 2 × 2 needs 16 bytes, so 15 is too few. 65536 × 8193 × 4 = 2,147,745,792 bytes, just above 2^31.
// 2^33 × 2^33 does not fit in 64 bits. In every case the test expects the paste to fall back to
// last_copy as the floating piece.
TEST(Paste, ClipboardImagesThatAreNoPictureFallBackToTheOwnCopy) {
    struct Case {
        const char* what;
        ClipboardImage offered;
    } cases[] = {
        {"zero width", {0, 5, {}}},
        {"zero height", {5, 0, {}}},
        {"too few bytes", {2, 2, std::vector<uint8_t>(15, 1)}},
        {"over the 2 GiB cap", {65536, 8193, {}}},
        {"overflowing sides", {uint64_t{1} << 33, uint64_t{1} << 33, {}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state.last_copy =
            std::make_shared<const RgbaImage>(RgbaImage::filled(1, 1, 5, 6, 7, 255));
        f.clipboard->content = c.offered;
        paste_from_clipboard(f.state);
        ASSERT_TRUE(f.state.floating_piece) << c.what;
        EXPECT_EQ(f.state.floating_piece->image, *f.state.last_copy) << c.what;
    }
    // Extra bytes are ignored: the first width × height × 4 are the pixels.
    std::vector<uint8_t> bytes(4 * 2 + 3, 9);
    // 11 bytes are offered for a 2 × 1 image: the first 8 become the pixels, and the 3 extra bytes
    // are left unused.
    auto accepted = accept_clipboard_image(ClipboardImage{2, 1, bytes});
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted.value(), RgbaImage::filled(2, 1, 9, 9, 9, 9));
}

// Without an own copy to fall back on, a clipboard image that cannot be used
// says why instead of saying there is none.
TEST(Paste, UnusableClipboardImagesSayWhy) {
    // Only problem is set; width, height and bytes keep their defaults, so the test depends on
    // problem, not on the sizes.
    ClipboardImage damaged;
    damaged.problem = ClipboardProblem::Damaged;  // a PNG that does not decode
    ClipboardImage too_large;
    too_large.problem = ClipboardProblem::TooLarge;  // a PNG over the decoder's cap
    struct Case {
        const char* what;
        std::optional<ClipboardImage> offered;
        const char* status;
    } cases[] = {
        {"nothing", std::nullopt, "Negli appunti non c'è un'immagine"},
        {"undecodable", damaged, CLIPBOARD_DAMAGED_TEXT},
        {"too few bytes", ClipboardImage{2, 2, std::vector<uint8_t>(15, 1)},
         CLIPBOARD_DAMAGED_TEXT},
        {"zero width", ClipboardImage{0, 5, {}}, CLIPBOARD_DAMAGED_TEXT},
        {"over the cap when decoded", too_large, CLIPBOARD_TOO_LARGE_TEXT},
        {"over the 2 GiB cap", ClipboardImage{65536, 8193, {}}, CLIPBOARD_TOO_LARGE_TEXT},
        {"overflowing sides", ClipboardImage{uint64_t{1} << 33, 1, {}}, CLIPBOARD_TOO_LARGE_TEXT},
    };
    // These fixtures have no last_copy, so the clipboard's own trouble must reach status_text
    // rather than being covered by a fallback.
    for (const Case& c : cases) {
        Fixture f;
        f.clipboard->content = c.offered;
        paste_from_clipboard(f.state);
        EXPECT_FALSE(f.state.floating_piece) << c.what;
        EXPECT_EQ(f.state.status_text, c.status) << c.what;
    }
}

// The first paste floats at the selection's top-left corner, (2, 1), without touching the history.
// The second paste first fixes the earlier red piece as one "Incolla" step, then floats the green
// one and drops the old piece's texture.
TEST(Paste, FloatsAtTheSelectionAndFixesAnEarlierPiece) {
    fake::FakeTextures textures;
    Fixture f;
    f.clipboard->content = ClipboardImage{1, 1, {200, 0, 0, 255}};
    f.state.selection_active = true;
    f.state.selection = {2.0f, 1.0f, 3.0f, 2.0f};
    paste_from_clipboard(f.state);
    ASSERT_TRUE(f.state.floating_piece);
    EXPECT_EQ(f.state.floating_piece->position, (std::pair<float, float>{2.0f, 1.0f}));
    EXPECT_TRUE(f.state.document->undo.empty());
    EXPECT_EQ(f.state.status_text,
              "Trascina il pezzo incollato dove vuoi, poi «Fissa» (Invio). Esc per annullare.");

    // Gives the first piece a texture, so the test can see that a second paste clears it.
    f.state.piece_texture = Texture(textures, "incollato", RgbaImage::filled(1, 1), {});
    f.clipboard->content = ClipboardImage{1, 1, {0, 200, 0, 255}};
    paste_from_clipboard(f.state);
    EXPECT_FALSE(f.state.piece_texture);
    ASSERT_EQ(f.state.document->undo.size(), 1u);
    EXPECT_EQ(f.state.document->undo[0].description, "Incolla");
    EXPECT_EQ(pixel(f.state.document->image, 2, 1), (std::array<uint8_t, 4>{200, 0, 0, 255}));
    EXPECT_EQ(f.state.floating_piece->image, RgbaImage::filled(1, 1, 0, 200, 0, 255));
}

// Halves round away from zero: (−10.5, 3.5) lands at (−11, 4), wholly outside the 4 × 3 image. It
// still records one undo step.
TEST(CommitPaste, RoundsHalvesAwayFromZeroAndClips) {
    Fixture f;
    RgbaImage piece = RgbaImage::filled(3, 2, 250, 250, 250, 255);
    f.state.floating_piece = FloatingPiece{piece, {-10.5f, 3.5f}};
    commit_paste(f.state);
    EXPECT_EQ(f.state.document->image, coordinates());  // lands at (−11, 4): outside
    EXPECT_EQ(f.state.document->undo.size(), 1u);

    // At (−2, 1), the 3 × 2 piece covers x −2..0 and y 1..2, so only column 0 of rows 1 and 2
    // changes. (1, 1) and (0, 0) keep their coordinate colours.
    f.state.floating_piece = FloatingPiece{piece, {-1.5f, 0.5f}};  // at (−2, 1)
    commit_paste(f.state);
    const RgbaImage& img = f.state.document->image;
    EXPECT_EQ(pixel(img, 0, 1), (std::array<uint8_t, 4>{250, 250, 250, 255}));
    EXPECT_EQ(pixel(img, 0, 2), (std::array<uint8_t, 4>{250, 250, 250, 255}));
    EXPECT_EQ(pixel(img, 1, 1), (std::array<uint8_t, 4>{1, 1, 0, 255}));
    EXPECT_EQ(pixel(img, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 255}));
}

// Fixing the piece, asked or on the way to another page, the hand-off or a
// save, is a step like any other: what was made from the old picture goes.
TEST(CommitPaste, DropsWhatWasMadeFromTheOldPicture) {
    // vector_result and used_colors are set first, so the test can see both emptied once the piece
    // is fixed.
    Fixture f;
    f.state.vector_result = std::make_shared<const trace::VectorDocument>();
    f.state.used_colors = {Rgb{1, 2, 3}};
    f.state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 9, 9, 9, 255), {0.0f, 0.0f}};
    commit_paste(f.state);
    EXPECT_FALSE(f.state.vector_result);
    EXPECT_TRUE(f.state.document->modified);
    EXPECT_EQ(f.state.document->undo.size(), 1u);
    EXPECT_TRUE(f.state.used_colors.empty());
}

TEST(CommitPaste, BlendsStraightAlphaSourceOver) {
    AppState state;
    set_document(state, new_document(RgbaImage::filled(1, 1, 0, 0, 255, 128), std::nullopt));
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 255, 0, 0, 128), {0, 0}};
    // Both alphas are 128/255 ≈ 0.502. The blue of the result comes only from the document's
    // share, 0.502 × 0.498 of the combined alpha 0.752.
    commit_paste(state);
    // alpha 0.502 + 0.502 × 0.498 = 0.752 → 191; red 0.502 / 0.752 → 170.
    EXPECT_EQ(pixel(state.document->image, 0, 0), (std::array<uint8_t, 4>{170, 0, 84, 191}));
}

}  // namespace
}  // namespace pelorin
