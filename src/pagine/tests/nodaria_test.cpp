/*
 * Tests the hand-off: send_to_nodaria writes the prepared PNG, plus the SVG when a drawing exists
 * and send_svg is set, and a ritorno.txt into the given folder, then sets either the status or the
 * error text. The fixture puts a 4×4 opaque blue picture named foto.png into the state and works
 * in a temporary folder named after the process, removed after each test. The case-by-case tests
 * trace a square with a stub tracer, change the picture in several ways and check that the drawing
 * is dropped. After such a change neither send_to_nodaria nor the SVG chooser writes an SVG. A
 * failed send leaves an error and does not show the previous send's status.
 */
#include "src/pagine/nodaria.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "src/app/documento/app_state.h"
#include "src/app/documento/paste.h"
#include "src/app/documento/tests/finish_job.h"
#include "src/app/update.h"
#include "src/disegno/tools.h"
#include "src/formati/formati.h"
#include "src/pagine/vettorializza.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into one string so the tests can compare ritorno.txt word for word.
std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One red square, enough for the SVG writer to have something to write.
std::shared_ptr<const trace::VectorDocument> square_drawing() {
    // The drawing is 4×4, the same size as the fixture's picture, and the square covers all of it.
    trace::VectorDocument doc;
    doc.width = 4;
    doc.height = 4;
    trace::TraceShape shape;
    shape.color = {255, 0, 0};
    geom::Subpath sub;
    sub.closed = true;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {4.0, 0.0}, {4.0, 4.0}, {0.0, 4.0}}) {
        geom::Point p{x, y};
        sub.anchors.push_back({p, p, p, false});
    }
    shape.subpaths.push_back(sub);
    doc.shapes.push_back(shape);
    // The one shape's colour is also listed in doc.colors, so the palette matches the shapes.
    doc.colors.push_back(shape.color);
    return std::make_shared<const trace::VectorDocument>(std::move(doc));
}

class HandoffSend : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs from sharing a folder; remove_all clears what an
        // earlier run left behind.
        root = fs::temp_directory_path() / ("pelorin_nodaria_" + std::to_string(getpid()));
        fs::remove_all(root);
        // The folder is two levels below root and is not created here, so send_to_nodaria has to
        // make it.
        folder = root / "nodaria" / "preparate";
        Document doc;
        // The name foto.png gives the prepared files their names, foto_png_preparata.png and .svg.
        doc.image = RgbaImage::filled(4, 4, 0, 0, 255, 255);
        doc.name = "foto.png";
        state.document = std::move(doc);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string ritorno() const { return file_text(folder / "ritorno.txt"); }

    AppState state;
    fs::path root;
    fs::path folder;
};

TEST_F(HandoffSend, WithoutDrawingOnlyThePictureGoes) {
    // There is no vector_result yet, so there is nothing to send as SVG.
    EXPECT_FALSE(can_send_svg(state));
    state.send_svg = true;  // no drawing: not an error
    send_to_nodaria(state, folder);
    const fs::path png = folder / "foto_png_preparata.png";
    EXPECT_FALSE(state.error_text);
    EXPECT_EQ(state.status_text,
              "Mandata a Nodaria: foto_png_preparata.png. Torna in Nodaria: si apre da sola.");
    // The manifest has four lines: file= names what Nodaria opens, png= the picture, pagina=auto
    // when only the picture goes, and da= names the sender.
    EXPECT_EQ(ritorno(),
              "file=" + png.string() + "\npng=" + png.string() + "\npagina=auto\nda=Pelorin 1.1\n");
    EXPECT_FALSE(fs::exists(folder / "foto_png_preparata.svg"));
}

TEST_F(HandoffSend, CheckBoxDecidesWhetherTheDrawingGoes) {
    state.vector_result = square_drawing();
    ASSERT_TRUE(can_send_svg(state));
    // handoff_page is set so the test can check that a send leaves it unchanged.
    state.handoff_page = 1;

    state.send_svg = true;
    send_to_nodaria(state, folder);
    EXPECT_EQ(state.status_text,
              "Mandata a Nodaria: foto_png_preparata.svg. Torna in Nodaria: si apre da sola.");
    EXPECT_NE(file_text(folder / "foto_png_preparata.svg").find("<svg"), std::string::npos);
    // With the drawing sent, the manifest asks for the drawing page instead of auto.
    EXPECT_NE(ritorno().find("\npagina=disegno\n"), std::string::npos);
    EXPECT_EQ(state.handoff_page, 1);

    state.send_svg = false;
    send_to_nodaria(state, folder);
    EXPECT_EQ(state.status_text,
              "Mandata a Nodaria: foto_png_preparata.png. Torna in Nodaria: si apre da sola.");
    // rfind(…, 0) == 0 checks that the manifest starts with file= pointing at the PNG once the box
    // is unticked.
    EXPECT_EQ(ritorno().rfind("file=" + (folder / "foto_png_preparata.png").string() + "\n", 0),
              0u);
}

TEST_F(HandoffSend, FloatingPieceIsFixedBeforeThePictureIsWritten) {
    // A 1×1 opaque green piece floating at (1, 2) over the blue picture.
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 0, 255, 0, 255), {1.0f, 2.0f}};
    send_to_nodaria(state, folder);
    EXPECT_FALSE(state.floating_piece);
    // The piece is fixed as one undo step named "Incolla" before the PNG is written, so the
    // written file has green at (1, 2).
    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo.back().description, "Incolla");
    Result<RgbaImage> written = load_image_file(folder / "foto_png_preparata.png");
    ASSERT_TRUE(written);
    const uint8_t* p = written.value().at(1, 2);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
}

// The drawing belongs to the picture it was traced from: whatever changes the
// picture leaves none behind, so neither the hand-off nor the SVG save pairs
// an old drawing with another picture.
TEST_F(HandoffSend, NoDrawingOutlivesThePictureItWasTracedFrom) {
    using Step = std::function<void(AppState&)>;
    // The step for cases that need nothing done before the trace.
    const Step nothing = [](AppState&) {};
    struct Case {
        const char* name;
        Step before;  // before the trace starts
        Step change;  // the change of the picture
        // When true, the change comes after the job starts and before it finishes, so the traced
        // result arrives for a picture that has already changed.
        bool while_tracing;
    } cases[] = {
        {"undo", nothing, [](AppState& s) { undo(s); }, false},
        {"redo", [](AppState& s) { undo(s); }, [](AppState& s) { redo(s); }, false},
        {"fixing a pasted piece", nothing,
         [](AppState& s) {
             s.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 0, 255, 0, 255), {1, 2}};
             commit_paste(s);
         },
         false},
        {"a pasted piece the hand-off fixes", nothing,
         [](AppState& s) {
             // Pasting leaves the copy floating; the picture only changes when the hand-off fixes
             // the piece.
             s.last_copy =
                 std::make_shared<const RgbaImage>(RgbaImage::filled(1, 1, 0, 255, 0, 255));
             paste_from_clipboard(s);
         },
         false},
        {"a brush stroke", nothing,
         [](AppState& s) {
             s.page = Page::Modifica;
             s.tool = Tool::Pennello;
             ViewGeometry g;
             // The view's image rectangle is 3×4, the size of the cropped picture, so the click at
             // (1.5, 1.5) lands on it.
             g.image = {{0.0f, 0.0f}, {3.0f, 4.0f}};
             g.center = g.image.center();
             ViewPointer click;
             click.hover = click.interaction = Vec2{1.5f, 1.5f};
             click.primary_pressed = click.clicked = true;
             apply_tool_pointer(s, g, click);
         },
         false},
        {"cutting the selection", nothing, [](AppState& s) { copy_or_cut(s, true); }, false},
        {"undo while tracing", nothing, [](AppState& s) { undo(s); }, true},
        {"redo while tracing", [](AppState& s) { undo(s); }, [](AppState& s) { redo(s); }, true},
        {"cutting while tracing", nothing, [](AppState& s) { copy_or_cut(s, true); }, true},
    };
    // The stub ignores the picture and the options and returns the square at once.
    auto trace_square = [](const RgbaImage&,
                           const VectorOptions&) -> Result<trace::VectorDocument> {
        return *square_drawing();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty folder so no file from the case before can pass its
        // checks.
        fs::remove_all(root);
        AppState s;
        s.page = Page::Vettorializza;
        set_document(s, new_document(RgbaImage::filled(6, 4, 0, 0, 255, 255), "foto.png"));
        // The crop to 3×4 gives an undo step, so undo has something to undo and, once undone, redo
        // has something to redo.
        push_history(s, RgbaImage::filled(3, 4, 0, 0, 255, 255), "Ritaglia");
        c.before(s);
        spawn_vectorize_job(s, "Vettorializzo…", VectorOptions{}, trace_square);
        if (c.while_tracing) {
            c.change(s);
            finish_job(s);
        } else {
            finish_job(s);
            ASSERT_TRUE(s.vector_result);
            c.change(s);
        }

        go_to_handoff(s);
        send_to_nodaria(s, folder);
        EXPECT_FALSE(s.error_text);
        EXPECT_FALSE(fs::exists(folder / "foto_png_preparata.svg"));
        EXPECT_EQ(file_text(folder / "ritorno.txt")
                      .rfind("file=" + (folder / "foto_png_preparata.png").string() + "\n", 0),
                  0u);
        Result<RgbaImage> sent = load_image_file(folder / "foto_png_preparata.png");
        ASSERT_TRUE(sent);
        // The PNG sent is the picture as it is now, not the one the square was traced from.
        EXPECT_EQ(sent.value(), s.document->image);
        EXPECT_FALSE(s.vector_result);
        EXPECT_FALSE(can_send_svg(s));

        // The chooser still opens, but confirming a save writes no file because no drawing is
        // left.
        open_svg_chooser(s);
        ASSERT_TRUE(s.chooser);
        act_on_chooser_result(s, chooser_result::Save{root / "disegno.svg", "svg"}, false);
        EXPECT_FALSE(fs::exists(root / "disegno.svg"));
    }
}

// An undo or a redo drops the drawing; the next send takes away the one the
// send before it left, so the folder never shows it beside another picture.
TEST_F(HandoffSend, ASendAfterUndoOrRedoLeavesNoDrawingOfTheEarlierPicture) {
    auto trace_square = [](const RgbaImage&,
                           const VectorOptions&) -> Result<trace::VectorDocument> {
        return *square_drawing();
    };
    for (bool redoing : {false, true}) {
        SCOPED_TRACE(redoing ? "redo" : "undo");
        fs::remove_all(root);
        AppState s;
        set_document(s, new_document(RgbaImage::filled(6, 4, 0, 0, 255, 255), "foto.png"));
        push_history(s, RgbaImage::filled(3, 4, 0, 0, 255, 255), "Ritaglia");
        if (redoing) {
            undo(s);
        }
        spawn_vectorize_job(s, "Vettorializzo…", VectorOptions{}, trace_square);
        finish_job(s);
        go_to_handoff(s);
        send_to_nodaria(s, folder);
        // The first send, made while the drawing still matches the picture, does write the SVG.
        ASSERT_TRUE(fs::exists(folder / "foto_png_preparata.svg"));

        redoing ? redo(s) : undo(s);
        send_to_nodaria(s, folder);
        EXPECT_FALSE(s.error_text);
        EXPECT_EQ(s.status_text,
                  "Mandata a Nodaria: foto_png_preparata.png. Torna in Nodaria: si apre da sola.");
        // symlink_status looks at the path itself, so even a dangling link left in the folder
        // would fail this check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "foto_png_preparata.svg")));
        Result<RgbaImage> sent = load_image_file(folder / "foto_png_preparata.png");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent.value(), s.document->image);
    }
}

TEST_F(HandoffSend, FolderThatCannotBeMadeIsAWarningAndKeepsTheStatus) {
    fs::create_directories(folder.parent_path());
    // A regular file where the folder should be makes creating the folder fail.
    std::ofstream(folder) << "not a folder";
    state.status_text = "prima";
    send_to_nodaria(state, folder);
    // The status keeps its earlier text; only error_text reports the failure.
    EXPECT_EQ(state.status_text, "prima");
    ASSERT_TRUE(state.error_text);
    EXPECT_EQ(state.error_text->rfind("Cartella di Nodaria non creata: ", 0), 0u)
        << *state.error_text;
}

// After a failed send the status no longer names the previous one's file,
// which would read as this send's.
TEST_F(HandoffSend, AFailedSendNoLongerShowsThePreviousOne) {
    send_to_nodaria(state, folder);
    ASSERT_FALSE(state.error_text);
    ASSERT_EQ(state.status_text.rfind("Mandata a Nodaria: ", 0), 0u) << state.status_text;
    fs::remove(folder / "foto_png_preparata.png");
    // A directory where the PNG should go makes the write fail after the folder already exists.
    fs::create_directories(folder / "foto_png_preparata.png");
    send_to_nodaria(state, folder);
    ASSERT_TRUE(state.error_text);
    EXPECT_EQ(state.error_text->rfind("Salvataggio non riuscito: ", 0), 0u) << *state.error_text;
    // The status is replaced, so it no longer names the file of the send that worked.
    EXPECT_EQ(state.status_text, "Non mandata a Nodaria.");
}

}  // namespace
}  // namespace pelorin
