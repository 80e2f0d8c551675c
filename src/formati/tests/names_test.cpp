/*
 * Tests the helpers that judge and order picture file names: whether a path's extension marks a
 * picture, the last component of a path, the name a save takes for a new format, the order of
 * names, and whether two names differ only in case. The name helpers are checked on plain strings.
 * The listing tests build real entries (files, folders, symlinks, a FIFO) in a ScratchFolder and
 * check which of them are kept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"
#include "src/formati/text.h"

namespace pelorin {
namespace {

using testing::ScratchFolder;

// The answer rests on the text after the last dot of the last component only. So a name that is
// only a dot and an extension, a trailing dot, a final '..', an extension on a folder part
// (dir.png/file), bytes that are not ASCII letters and a near miss like 'pn' all give false; none
// of these paths exists on disk.
TEST(IsImageFile, ExtensionsDecideWithoutReadingTheDisk) {
    const struct {
        const char* path;
        bool image;
    } cases[] = {
        {"Foto.PNG", true},     {"x.JFIF", true},        {"y.Webp", true},
        {"/tmp/a.tiff", true},  {"icona.ico", true},     {"logo.tga", true},
        {"a.jpeg", true},       {".png", false},         {"archivio.png.zip", false},
        {"senza_punto", false}, {"cartella/..", false},  {"a.\xff\xfe", false},
        {"a.", false},          {"dir.png/file", false}, {"a.pn", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_image_file(c.path), c.image) << c.path;
    }
}

// The result keeps the extension despite the name. A path whose last component is '/', '.' or '..'
// gives an empty string, and a byte that is not valid UTF-8 is replaced rather than copied
// through.
TEST(FileStemString, LastComponentWithExtension) {
    EXPECT_EQ(file_stem_string("/home/u/Foto.png"), "Foto.png");
    EXPECT_EQ(file_stem_string("relativo/a.b.c"), "a.b.c");
    EXPECT_EQ(file_stem_string("/"), "");
    EXPECT_EQ(file_stem_string("a/.."), "");
    EXPECT_EQ(file_stem_string("."), "");
    EXPECT_EQ(file_stem_string("a/x\xff.png"), "x\xEF\xBF\xBD.png");
}

// A longer or differently cased spelling of the requested extension is kept (a.jpeg for jpg,
// b.TIFF for tif), yet asking for the long spelling replaces the short one (b.tif becomes b.tiff).
// Only picture extensions are replaced, so a.tar.gz, digits after a last dot and disegno.svg get
// the new one appended. A bare trailing dot takes it directly, and an empty extension strips a
// picture one.
TEST(SameExtension, KeepsMatchingNamesAndReplacesOnlyPictureExtensions) {
    const struct {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"a.png", "webp", "a.webp"},
        {"dir/a.jpeg", "jpg", "dir/a.jpeg"},
        {"a.JPG", "jpg", "a.JPG"},
        {"b.TIFF", "tif", "b.TIFF"},
        {"b.tif", "tiff", "b.tiff"},
        {"a.jpg", "jpeg", "a.jpeg"},
        {"senza", "png", "senza.png"},
        {"cartella.d/file", "png", "cartella.d/file.png"},
        {".nascosto", "png", ".nascosto.png"},
        {"a.tar.gz", "gif", "a.tar.gz.gif"},
        {"Vacanze 15.08.2026", "png", "Vacanze 15.08.2026.png"},
        {"Festa 1.5", "png", "Festa 1.5.png"},
        {"foto.2024", "jpg", "foto.2024.jpg"},
        {"disegno.svg", "png", "disegno.svg.png"},
        {"foto.png", "svg", "foto.svg"},
        {"foto.JFIF", "gif", "foto.gif"},
        {"foto.", "png", "foto.png"},
        {"a.png", "", "a"},
    };
    // native() compares the exact string that was built, byte for byte.
    for (const auto& c : cases) {
        EXPECT_EQ(same_extension(c.path, c.ext).native(), c.expected) << c.path << " " << c.ext;
    }
}

// Only the final component counts (/z/a.png sorts before /a/B.png). Bytes are compared
// lower-cased, and on a common prefix the shorter name goes first. Names equal but for case are
// neither less than the other, so the order stays strict.
TEST(FileNameLess, LowerCasedBytesShorterFirst) {
    EXPECT_TRUE(file_name_less("/z/a.png", "/a/B.png"));
    EXPECT_FALSE(file_name_less("/a/B.png", "/z/a.png"));
    EXPECT_TRUE(file_name_less("abc", "ABCD"));
    EXPECT_FALSE(file_name_less("ABCD", "abc"));
    EXPECT_FALSE(file_name_less("Foto.png", "foto.PNG"));
    EXPECT_FALSE(file_name_less("foto.PNG", "Foto.png"));
    EXPECT_TRUE(file_name_less("f.png", "\xC3\x89.png"));  // É sorts after ASCII letters
}

// The names a folder that ignores case takes for one: letters of any
// script in either case; bytes that are not UTF-8 are no letters and match
// only as they are.
TEST(SameNameButCase, OnlyLetterCaseMayDiffer) {
    const struct {
        const char* a;
        const char* b;
        bool alike;
    } cases[] = {
        {"Foto.PNG", "foto.png", true},
        {"foto.png", "foto.png", true},
        {"\xC3\x88.png", "\xC3\xA8.png", true},  // È, è
        {"CAFF\xC3\x88 \xCE\xA3.JPG", "caff\xC3\xA8 \xCF\x83.jpg", true},
        {"x\xFF.png", "x\xFF.png", true},
        {"X\xFF.png", "x\xFF.png", true},
        {"x\xFF.png", "x\xFE.png", false},
        {"\xC8.png", "\xE8.png", false},  // È and è in Latin-1
        {"\xC3.png", "\xC3\xA8.png", false},
        {"foto.png", "foto.jpg", false},
        {"foto.png", "foto_conv.png", false},
        {"foto.png", "fot\xC3\xB2.png", false},
        {"\xC3\x88.png", "E.png", false},
        {"foto.png", "foto.png ", false},
    };
    // Each pair is checked in both orders, because the match must be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(same_name_but_case(c.a, c.b), c.alike) << c.a << " " << c.b;
        EXPECT_EQ(same_name_but_case(c.b, c.a), c.alike) << c.b << " " << c.a;
    }
}

// Regular files with a picture extension are kept, and so is a symlink that reaches one (e.png). A
// folder named d.png, a dangling link and a FIFO are left out, and the names come back in
// file_name_less order. A folder that does not exist gives an empty list rather than an error.
TEST(ListFolderEntries, RegularImageFilesSorted) {
    ScratchFolder dir;
    for (const char* name : {"b.png", "A.jpg", "c.txt", "Z.GIF"}) {
        testing::write_bytes(dir / name, {1});
    }
    fs::create_directory(dir / "d.png");
    fs::create_symlink(dir / "b.png", dir / "e.png");
    fs::create_symlink(dir / "manca.png", dir / "f.png");
    ASSERT_EQ(mkfifo((dir / "x.png").c_str(), 0600), 0);
    std::vector<std::string> names;
    for (const fs::path& p : list_folder_entries(dir.path)) {
        names.push_back(p.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.jpg", "b.png", "e.png", "Z.GIF"}));
    EXPECT_TRUE(list_folder_entries(dir / "manca").empty());
}

// Subfolders count whether they are real or reached through a symlink, and the picture file does
// not. The names are sorted here so the check does not depend on the order of the result.
TEST(CollectFolderEntries, FoldersAndLinksToFolders) {
    ScratchFolder dir;
    fs::create_directory(dir / "uno");
    fs::create_symlink(dir / "uno", dir / "due");
    testing::write_bytes(dir / "file.png", {1});
    std::vector<std::string> names;
    for (const fs::path& p : collect_folder_entries(dir.path)) {
        names.push_back(p.filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"due", "uno"}));
}

// Filtering is by extension alone (none of the paths exists), and the input order is kept without
// sorting.
TEST(ListImageFiles, KeepsOrder) {
    std::vector<fs::path> in{"z.png", "a.txt", "b.JPG", "c"};
    EXPECT_EQ(list_image_files(in), (std::vector<fs::path>{"z.png", "b.JPG"}));
}

}  // namespace
}  // namespace pelorin
