#include "src/pagine/nodaria.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "src/app/documento/app_state.h"
#include "src/formati/formati.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One red square, enough for the SVG writer to have something to write.
std::shared_ptr<const trace::VectorDocument> square_drawing() {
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
    doc.colors.push_back(shape.color);
    return std::make_shared<const trace::VectorDocument>(std::move(doc));
}

class HandoffSend : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("pelorin_nodaria_" + std::to_string(getpid()));
        fs::remove_all(root);
        folder = root / "nodaria" / "preparate";
        Document doc;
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
    EXPECT_FALSE(can_send_svg(state));
    state.send_svg = true;  // no drawing: not an error
    send_to_nodaria(state, folder);
    const fs::path png = folder / "foto_png_preparata.png";
    EXPECT_FALSE(state.error_text);
    EXPECT_EQ(state.status_text,
              "Mandata a Nodaria: foto_png_preparata.png. Torna in Nodaria: si apre da sola.");
    EXPECT_EQ(ritorno(),
              "file=" + png.string() + "\npng=" + png.string() + "\npagina=auto\nda=Pelorin 1.1\n");
    EXPECT_FALSE(fs::exists(folder / "foto_png_preparata.svg"));
}

TEST_F(HandoffSend, CheckBoxDecidesWhetherTheDrawingGoes) {
    state.vector_result = square_drawing();
    ASSERT_TRUE(can_send_svg(state));
    state.handoff_page = 1;

    state.send_svg = true;
    send_to_nodaria(state, folder);
    EXPECT_EQ(state.status_text,
              "Mandata a Nodaria: foto_png_preparata.svg. Torna in Nodaria: si apre da sola.");
    EXPECT_NE(file_text(folder / "foto_png_preparata.svg").find("<svg"), std::string::npos);
    EXPECT_NE(ritorno().find("\npagina=disegno\n"), std::string::npos);
    EXPECT_EQ(state.handoff_page, 1);

    state.send_svg = false;
    send_to_nodaria(state, folder);
    EXPECT_EQ(state.status_text,
              "Mandata a Nodaria: foto_png_preparata.png. Torna in Nodaria: si apre da sola.");
    EXPECT_EQ(ritorno().rfind("file=" + (folder / "foto_png_preparata.png").string() + "\n", 0),
              0u);
}

TEST_F(HandoffSend, FloatingPieceIsFixedBeforeThePictureIsWritten) {
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 0, 255, 0, 255), {1.0f, 2.0f}};
    send_to_nodaria(state, folder);
    EXPECT_FALSE(state.floating_piece);
    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo.back().description, "Incolla");
    Result<RgbaImage> written = load_image_file(folder / "foto_png_preparata.png");
    ASSERT_TRUE(written);
    const uint8_t* p = written.value().at(1, 2);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(HandoffSend, FixingAPastedPieceOnTheWayKeepsTheDrawing) {
    state.vector_result = square_drawing();
    state.send_svg = true;
    state.floating_piece = FloatingPiece{RgbaImage::filled(1, 1, 0, 255, 0, 255), {1.0f, 2.0f}};
    send_to_nodaria(state, folder);
    EXPECT_FALSE(state.floating_piece);
    EXPECT_NE(file_text(folder / "foto_png_preparata.svg").find("<svg"), std::string::npos);
    EXPECT_TRUE(can_send_svg(state));
}

TEST_F(HandoffSend, FolderThatCannotBeMadeIsAWarningAndKeepsTheStatus) {
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";
    state.status_text = "prima";
    send_to_nodaria(state, folder);
    EXPECT_EQ(state.status_text, "prima");
    ASSERT_TRUE(state.error_text);
    EXPECT_EQ(state.error_text->rfind("Cartella di Nodaria non creata: ", 0), 0u)
        << *state.error_text;
}

}  // namespace
}  // namespace pelorin
