/*
 * Windows tests that names with an accented letter and a character outside the Basic Multilingual
 * Plane pass intact between UTF-8 text and native wide paths. Files are written under a scratch
 * folder held by a global test environment. The results of the listing, naming, identity and
 * extension helpers are compared with names read back through plain wide calls. Further tests
 * check name splitting at either separator and ordering without case.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/formati/formati.h"
#include "src/formati/lower_code_point.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Registering at namespace scope adds the environment before any test runs, so its SetUp makes the
// scratch root and its TearDown removes it.
const auto* const scratch = register_wide_scratch();

// An accented letter and a character beyond the Basic Multilingual Plane,
// which UTF-16 carries as a surrogate pair.
const std::string PICTURE_TEXT = "caff\u00e8 \U0001F600.png";
// This must equal the UTF-16 of PICTURE_TEXT unit for unit; the emoji takes two wchar_t here.
const std::wstring PICTURE_WIDE = L"caff\u00e8 \U0001F600.png";

TEST(WidePaths, TextAndPathsRoundTripThroughUtf16) {
    EXPECT_EQ(path_from_text(PICTURE_TEXT).native(), PICTURE_WIDE);
    EXPECT_EQ(path_to_text(fs::path(PICTURE_WIDE)), PICTURE_TEXT);
    EXPECT_EQ(lossy_path_text(fs::path(PICTURE_WIDE)), PICTURE_TEXT);
    const std::string folder = "C:\\Users\\Zo\u00eb\\Immagini\\" + PICTURE_TEXT;
    // A full path with a drive and backslashes must come back byte for byte.
    EXPECT_EQ(path_to_text(path_from_text(folder)), folder);
    EXPECT_EQ(path_from_text(folder).filename().native(), PICTURE_WIDE);
    // An unpaired surrogate, which no UTF-8 can carry, becomes U+FFFD.
    std::wstring lone = L"a";
    // 0xD83D is in the high-surrogate range D800–DBFF, and nothing follows it to pair with.
    lone += wchar_t(0xD83D);
    EXPECT_EQ(path_to_text(fs::path(lone)), "a\uFFFD");
}

TEST(WidePaths, APictureBeyondTheBasicPlaneIsSavedListedAndRead) {
    const fs::path home = made_wide_folder(L"Zo\u00eb");
    const fs::path folder = home / path_from_text("Immagini");
    fs::create_directories(folder);
    const fs::path picture = folder / path_from_text(PICTURE_TEXT);
    const std::string bytes = "\x89PNG\r\n\x1a\nsolo una prova";

    // Every later check reads this file, so the test stops here if the write fails.
    ASSERT_TRUE(write_file_whole(picture, bytes).ok());
    EXPECT_EQ(wide_names_in(folder), std::vector<std::wstring>{PICTURE_WIDE});
    // The path is joined from wide strings, bypassing path_from_text, so a wrong conversion in the
    // writer shows up here as an unreadable file.
    EXPECT_EQ(read_wide_file(fs::path(folder.native() + L"\\" + PICTURE_WIDE)), bytes);
    EXPECT_EQ(read_file_bytes(picture, 1000), std::vector<uint8_t>(bytes.begin(), bytes.end()));

    // What the chooser and the batch see.
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{PICTURE_TEXT});
    EXPECT_EQ(list_folder_entries(folder), std::vector<fs::path>{picture});
    // Listing home is expected to yield only the subfolder.
    EXPECT_EQ(collect_folder_entries(home), std::vector<fs::path>{folder});
    EXPECT_EQ(file_stem_string(picture), PICTURE_TEXT);
    EXPECT_TRUE(is_image_file(picture));
    EXPECT_EQ(file_kind(picture), FileKind::Regular);
    EXPECT_EQ(file_kind(folder), FileKind::Folder);
    EXPECT_EQ(file_kind(folder / L"manca.png"), FileKind::Missing);

    // One file whatever the spelling: forward slashes, "..", another case.
    const fs::path other =
        path_from_text(path_to_text(home) + "/Immagini/../Immagini/CAFF\u00c8 \U0001F600.PNG");
    // Asserting that an identity exists stops two empty identities from passing the equality
    // below.
    ASSERT_TRUE(file_identity(picture));
    EXPECT_EQ(file_identity(other), file_identity(picture));
    EXPECT_NE(file_identity(folder), file_identity(picture));
    // The entry another spelling reaches, found by the system under its own
    // name; nothing for a name that reaches none.
    const NameKey unused = [](std::string_view name) { return std::string(name); };
    ListedFolders seen;
    // Asked in upper case, the result must be the name as stored on disk.
    const auto listed =
        listed_names_of(folder / path_from_text("CAFF\u00c8 \U0001F600.PNG"), unused, seen);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), std::vector<std::string>{PICTURE_TEXT});
    // A name that reaches no entry gives an ok result with an empty list, not an error; the same
    // `seen` is reused.
    const auto none = listed_names_of(folder / L"manca.png", unused, seen);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none.value().empty());

    // Saving under another format keeps the name and its folder.
    const fs::path as_jpeg = same_extension(picture, "jpg");
    EXPECT_EQ(as_jpeg.parent_path(), folder);
    // Only the last extension changes; the accented letter and the surrogate pair stay.
    EXPECT_EQ(as_jpeg.filename().native(), L"caff\u00e8 \U0001F600.jpg");
    // The dot in the folder "a.b" is not taken for an extension: "foto" has none, so ".png" is
    // appended.
    EXPECT_EQ(same_extension(path_from_text("C:\\a.b\\foto"), "png").native(),
              L"C:\\a.b\\foto.png");
}

TEST(WidePaths, FileNamesEndAtEitherSeparatorAndADriveIsNoName) {
    // The expected value keeps the extension and its case.
    EXPECT_EQ(file_stem_string(path_from_text("C:\\Immagini\\gatto.PNG")), "gatto.PNG");
    // A trailing separator is ignored when finding the last part.
    EXPECT_EQ(file_stem_string(path_from_text("C:/Immagini/gatto.png/")), "gatto.png");
    // A drive root and a bare drive both give an empty name.
    EXPECT_EQ(file_stem_string(path_from_text("C:\\")), "");
    EXPECT_EQ(file_stem_string(path_from_text("C:")), "");
    EXPECT_TRUE(is_image_file(path_from_text("D:\\foto\\x.JFIF")));
    // ".png" in a folder name does not make "x" an image.
    EXPECT_FALSE(is_image_file(path_from_text("D:\\foto.png\\x")));
}

TEST(WidePaths, FileNamesOrderWithoutCase) {
    EXPECT_EQ(lower_code_point(U'\u00c8'), U'\u00e8');
    EXPECT_EQ(lower_code_point(U'\u03a9'), U'\u03c9');
    // The emoji has no case, so it maps to itself.
    EXPECT_EQ(lower_code_point(U'\U0001F600'), U'\U0001F600');
    // Ignoring case, È and è tie, so the order falls to "f" before "z".
    EXPECT_TRUE(file_name_less(path_from_text("\u00c8lfo.png"), path_from_text("\u00e8lza.png")));
    EXPECT_FALSE(file_name_less(path_from_text("\u00e8lza.png"), path_from_text("\u00c8lfo.png")));
}

}  // namespace
}  // namespace pelorin
