#include <gtest/gtest.h>
#include <windows.h>

#include "src/base/path_text.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/formati/formati.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// The picture of a user named Zoë, in a name beyond the Basic Multilingual
// Plane: saved, listed, opened and converted under its own name.
TEST(WindowsPictureFiles, AWideNamedPictureSavesListsOpensAndConverts) {
    const fs::path folder = made_wide_folder(L"Zo\u00eb") / L"Immagini";
    fs::create_directories(folder);
    const fs::path picture = folder / path_from_text("caff\u00e8 \U0001F600.png");
    RgbaImage image = RgbaImage::filled(5, 3, 200, 40, 160, 255);
    SaveOptions png;
    png.extension = "png";
    Result<fs::path> saved = save_image_file(image, picture, png);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), picture);
    EXPECT_EQ(list_folder_entries(folder), std::vector<fs::path>{picture});

    Result<RgbaImage> loaded = load_image_file(picture);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value().pixels, image.pixels);

    SaveOptions jpg;
    jpg.extension = "jpg";
    jpg.quality = 90;
    Result<fs::path> converted = convert_one_file(picture, folder, jpg, ResizeSpec{}, false);
    ASSERT_TRUE(converted.ok()) << converted.error();
    EXPECT_EQ(converted.value().filename().native(), L"caff\u00e8 \U0001F600.jpg");
    EXPECT_EQ(wide_names_in(folder), (std::vector<std::wstring>{L"caff\u00e8 \U0001F600.jpg",
                                                                L"caff\u00e8 \U0001F600.png"}));

    // A missing picture and a folder give the reader's messages, with the
    // name as the program's text.
    Result<RgbaImage> missing = load_image_file(folder / L"manca \U0001F600.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Non riesco a leggere ", 0), 0u) << missing.error();
    EXPECT_NE(missing.error().find("manca \U0001F600.png"), std::string::npos);
    EXPECT_FALSE(load_image_file(folder).ok());
}

}  // namespace
}  // namespace pelorin
