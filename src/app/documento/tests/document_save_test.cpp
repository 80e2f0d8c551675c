/*
 * Tests saving the open document. The fixture points XDG_CONFIG_HOME at a fresh folder named after
 * the process id, so settings written by save_document land there and load_settings can be
 * compared with state.settings. Saving in place rewrites the file under the extension that
 * save_in_place_extension picks, and the document's path and name follow it. A path that is no
 * image opens the chooser instead, and a failed save leaves the document untouched. A floating
 * piece is committed as its own step before writing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/app/documento/app_state.h"
#include "src/app/documento/document.h"
#include "src/app/piattaforma/settings.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

class DocumentSave : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelorin_document_save_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "cfg");
        setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Leaves a document with a path and one history step, so it starts out modified and a save has
    // something to clear.
    void open(AppState& state, const fs::path& path) {
        set_document(state, new_document(RgbaImage::filled(4, 3, 200, 10, 10, 128), path));
        push_history(state, RgbaImage::filled(4, 3, 10, 200, 10, 255), "Pennello");
    }
    fs::path dir_;
};

TEST_F(DocumentSave, JfifIsSavedInPlaceAsJpgAndTheDocumentFollows) {
    AppState state;
    open(state, dir_ / "foto.jfif");
    state.settings.qualita = 80;
    save_document(state);
    ASSERT_FALSE(state.error_text) << *state.error_text;
    fs::path written = dir_ / "foto.jpg";
    // 0xFF 0xD8 is the JPEG start-of-image marker, so the written file really is JPEG.
    std::ifstream in(written, std::ios::binary);
    unsigned char magic[2] = {};
    in.read(reinterpret_cast<char*>(magic), 2);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
    // The old .jfif file is gone after the in-place save under the new extension.
    EXPECT_FALSE(fs::exists(dir_ / "foto.jfif"));
    EXPECT_EQ(*state.document->path, written);
    EXPECT_EQ(state.document->name, "foto.jpg");
    EXPECT_FALSE(state.document->modified);
    EXPECT_EQ(state.status_text, "Salvata: " + written.string());
    EXPECT_EQ(state.settings.cartella_salva, dir_);
    EXPECT_EQ(state.settings.formato, "jpg");
    // The new folder and format were also written out, since a fresh load reads back the same
    // settings.
    EXPECT_EQ(load_settings(), state.settings);
}

TEST_F(DocumentSave, InPlaceExtensionRules) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {{"a/b.JPEG", "jpg"}, {"b.Tiff", "tif"}, {"c.webp", "webp"},
                 {"d.png", "png"},    {".png", "png"},   {"senza", "png"}};
    // Extensions map regardless of case, the long forms shorten (jpeg to jpg, tiff to tif), and a
    // name with no extension gets png.
    for (const Case& c : cases) {
        EXPECT_EQ(save_in_place_extension(c.path), c.ext) << c.path;
    }
}

TEST_F(DocumentSave, PathThatIsNoImageAsksWhereToSave) {
    AppState state;
    open(state, dir_ / "note.txt");
    state.settings.formato = "webp";
    state.settings.anteprime = false;
    // A .txt path can't be saved in place, so the save becomes a save-as chooser. Its name is the
    // stem, its extension comes from the formato setting and its folder from the document, and
    // thumbnails follow anteprime. The document stays modified.
    save_document(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser_purpose, ChooserPurpose::SaveImage);
    EXPECT_EQ(state.chooser->mode, ChooserMode::SaveImage);
    EXPECT_EQ(state.chooser->title, "Salva l'immagine");
    EXPECT_EQ(state.chooser->name, "note") << "the format list beside it gives the extension";
    EXPECT_EQ(state.chooser->ext, "webp");
    EXPECT_EQ(state.chooser->folder, dir_);  // the document's folder
    EXPECT_FALSE(state.chooser->show_thumbnails);
    EXPECT_TRUE(state.document->modified);

    fs::create_directories(dir_ / "salvate");
    state.settings.cartella_salva = dir_ / "salvate";
    // Once cartella_salva is set, it takes the place of the document's folder.
    save_as_dialog(state);
    EXPECT_EQ(state.chooser->folder, dir_ / "salvate");
}

// The dots of a date belong to the name: cutting at the last one would
// offer to replace the other picture.
TEST_F(DocumentSave, SaveAsOfADottedNameTargetsThePicturesOwnFile) {
    // Both files exist, so cutting the name at the wrong dot would also hit an existing file. The
    // chooser must keep the whole stem and ask about overwriting the picture's own file.
    const fs::path own = dir_ / "Vacanze 15.08.2026.png";
    const fs::path other = dir_ / "Vacanze 15.08.png";
    for (const fs::path& p : {own, other}) {
        std::ofstream(p) << "x";
    }
    AppState state;
    open(state, own);
    state.settings.formato = "png";
    state.settings.anteprime = false;
    save_as_dialog(state);
    ASSERT_TRUE(state.chooser);
    EXPECT_EQ(state.chooser->name, "Vacanze 15.08.2026");
    // No result yet: the chooser waits on the overwrite question instead.
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(state.chooser->chooser_result()));
    ASSERT_TRUE(state.chooser->pending_overwrite);
    EXPECT_EQ(*state.chooser->pending_overwrite, own);
}

TEST_F(DocumentSave, FailedSaveKeepsTheDocumentAsItWas) {
    AppState state;
    open(state, dir_ / "a.png");
    // muro is a plain file, so no path under it can be written and the save must fail.
    std::ofstream(dir_ / "muro") << "x";
    save_to_path(state, dir_ / "muro" / "b.png", SaveOptions{});
    ASSERT_TRUE(state.error_text);
    EXPECT_TRUE(state.document->modified);
    EXPECT_EQ(*state.document->path, dir_ / "a.png");
    EXPECT_EQ(state.document->name, "a.png");
}

TEST_F(DocumentSave, FloatingPieceIsFixedBeforeSaving) {
    AppState state;
    open(state, dir_ / "a.png");
    // A 1 × 1 piece at position (1, 1). After the save, the pixel there must carry its colour and
    // the file must match the document image.
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 1, 2, 3, 255), {1.0f, 1.0f}};
    save_to_path(state, dir_ / "a.png", SaveOptions{});
    ASSERT_FALSE(state.error_text) << *state.error_text;
    EXPECT_FALSE(state.floating_piece);
    Result<RgbaImage> back = load_image_file(dir_ / "a.png");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), state.document->image);
    const uint8_t* p = back.value().at(1, 1);
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}),
              (std::array<uint8_t, 4>{1, 2, 3, 255}));
    EXPECT_EQ(state.document->undo.back().description, "Incolla");
}

}  // namespace
}  // namespace pelorin
