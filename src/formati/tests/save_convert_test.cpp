/*
 * Tests saving a picture to a file and converting one file into another format. They check which
 * name is written, the Italian error messages compared as exact text, and what stays on disk
 * afterwards. Several tests build hostile surroundings for a save: obstacles at temporary names,
 * links, a read-only tmpfs in a child's private mount namespace, a file size limit and a switch to
 * another user. The conversion tests cover the _conv and numbered names used in the source's own
 * folder, overwriting in another folder, resize rules and errors passed through from loading.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "src/base/tests/as_user.h"
#include "src/base/tests/child_text.h"
#include "src/base/tests/file_size_limit.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace pelorin {
namespace {

using testing::ScratchFolder;

// Sets only the extension, leaving every other SaveOptions field at its default.
SaveOptions with_extension(const char* ext) {
    SaveOptions o;
    o.extension = ext;
    return o;
}

// The extension picks the format without regard to case, and the written path follows
// same_extension (b.jpeg stays, e gets .gif). The unknown xyz still writes a PNG under f.xyz, as
// the leading signature shows.
TEST(Save, NamesFollowTheFormat) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    const struct {
        const char* path;
        const char* ext;
        const char* written;
        const char* magic;
    } cases[] = {
        {"a.png", "JPG", "a.jpg", "\xff\xd8\xff"}, {"b.jpeg", "jpg", "b.jpeg", "\xff\xd8\xff"},
        {"c.png", "webp", "c.webp", "RIFF"},       {"d.TIFF", "tif", "d.TIFF", "II*"},
        {"e", "gif", "e.gif", "GIF89a"},           {"f.bmp", "xyz", "f.xyz", "\x89PNG"},
    };
    for (const auto& c : cases) {
        Result<fs::path> r = save_image_file(image, dir / c.path, with_extension(c.ext));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), dir / c.written);
        std::vector<uint8_t> bytes = testing::read_bytes(r.value());
        // Guards the memcmp against a file shorter than the signature.
        ASSERT_GE(bytes.size(), std::strlen(c.magic));
        EXPECT_EQ(std::memcmp(bytes.data(), c.magic, std::strlen(c.magic)), 0) << c.written;
    }
    std::vector<std::string> expected = {"a.jpg", "b.jpeg", "c.webp", "d.TIFF", "e.gif", "f.xyz"};
    EXPECT_EQ(test_support::names_in(dir.path), expected);  // no temporary file left
}

// Missing folders on a deep path are made. A plain file where a folder must go fails with the
// folder message plus the system's not-a-directory text.
TEST(Save, CreatesFoldersAndReportsFailures) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    Result<fs::path> deep = save_image_file(image, dir / "x/y/z.png", with_extension("png"));
    ASSERT_TRUE(deep.ok()) << deep.error();
    EXPECT_TRUE(fs::is_regular_file(dir / "x/y/z.png"));

    testing::write_bytes(dir / "file", {1});
    Result<fs::path> blocked = save_image_file(image, dir / "file/z.png", with_extension("png"));
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(),
              "Cartella non creata: " + std::make_error_code(std::errc::not_a_directory).message());

    // A folder in the way of the rename: the temporary file goes away.
    fs::create_directories(dir / "occupato.png/dentro");
    Result<fs::path> rename = save_image_file(image, dir / "occupato.png", with_extension("png"));
    ASSERT_FALSE(rename.ok());
    EXPECT_EQ(rename.error().rfind("Salvataggio non riuscito: ", 0), 0u) << rename.error();
    EXPECT_FALSE(fs::exists(dir / "occupato.png.tmp"));

    // An image with no pixels is refused with the save message and leaves no file at the target.
    Result<fs::path> empty = save_image_file(RgbaImage{}, dir / "vuota.png", with_extension("png"));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().rfind("Salvataggio non riuscito: ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "vuota.png"));
}

// What lies at the old fixed temporary names (a folder, a link to another
// file, a FIFO) is neither followed nor blocks the save.
TEST(Save, TemporaryFileIsNewAndNeverFollowsWhatIsThere) {
    ScratchFolder dir;
    fs::create_directory(dir / "foto.jpg.tmp");
    testing::write_bytes(dir / "altro.txt", {'a', 'b'});
    fs::create_symlink(dir / "altro.txt", dir / "foto.png.tmp");
    ASSERT_EQ(::mkfifo((dir / "foto.webp.tmp").c_str(), 0600), 0);
    // Each format meets a different obstacle at name.ext.tmp: a folder for jpg, a link to
    // altro.txt for png, and a FIFO for webp. Each save must still succeed and give a file that
    // loads back.
    for (const char* ext : {"jpg", "png", "webp"}) {
        Result<fs::path> r =
            save_image_file(testing::sample_image(), dir / "foto", with_extension(ext));
        ASSERT_TRUE(r.ok()) << ext << ": " << r.error();
        EXPECT_TRUE(load_image_file(r.value()).ok()) << ext;
    }
    // The link was not followed, since the file it names still holds its two bytes.
    EXPECT_EQ(testing::read_bytes(dir / "altro.txt"), (std::vector<uint8_t>{'a', 'b'}));
    // Every obstacle remains beside its saved file and no other entry exists, so each temporary
    // file ended up renamed onto its target.
    EXPECT_EQ(test_support::names_in(dir.path),
              (std::vector<std::string>{"altro.txt", "foto.jpg", "foto.jpg.tmp", "foto.png",
                                        "foto.png.tmp", "foto.webp", "foto.webp.tmp"}));
}

// A save over an existing picture keeps who may read it (a private photo
// stays private) and keeps a link there, replacing the file it names; a
// picture no one may write is refused with a clear reason.
TEST(Save, ReplacingKeepsPermissionsAndLinksAndRefusesReadOnly) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    // Both a private and a group-writable mode must survive the replacement. Masking with 07777
    // compares only the permission bits, not the file type.
    for (mode_t mode : {0600, 0664}) {
        fs::path file = dir / "foto.png";
        testing::write_bytes(file, {'x'});
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(save_image_file(image, file, with_extension("png")).ok());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    }
    fs::create_directories(dir / "vero");
    testing::write_bytes(dir / "vero" / "orig.png", {'x'});
    // The link target is relative, so the save must resolve it beside the link. It writes
    // vero/orig.png, keeps link.png a link and returns the path it was given.
    fs::create_symlink("vero/orig.png", dir / "link.png");
    Result<fs::path> through = save_image_file(image, dir / "link.png", with_extension("png"));
    ASSERT_TRUE(through.ok()) << through.error();
    EXPECT_EQ(through.value(), dir / "link.png");
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_TRUE(load_image_file(dir / "vero" / "orig.png").ok());

    testing::write_bytes(dir / "chiusa.png", {'x'});
    // Mode 0444 makes the file read-only. The refusal must leave the one byte it holds untouched.
    ASSERT_EQ(::chmod((dir / "chiusa.png").c_str(), 0444), 0);
    Result<fs::path> refused = save_image_file(image, dir / "chiusa.png", with_extension("png"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Salvataggio non riuscito: il file è di sola lettura");
    EXPECT_EQ(testing::read_bytes(dir / "chiusa.png"), std::vector<uint8_t>{'x'});
}

// A disk that takes no writes (a locked SD card, a stick its driver turned
// read-only) is named as such, whether a save replaces a file, makes a new
// one or needs a new folder: the file itself is not to blame. The disk is
// a read-only memory file system in a child's own view of the mounts.
TEST(Save, AReadOnlyDiskIsNamed) {
    ScratchFolder dir;
    const fs::path disk = dir / "scheda";
    fs::create_directories(disk);
    // The lambda runs in a child process and its returned text comes back here, so the namespace
    // and the mounts stay confined to that child.
    const std::string seen = test_support::text_of_child([&]() -> std::string {
        // unshare gives the child its own mount namespace, and making / recursively private keeps
        // the tmpfs out of the parent's view. Lacking the privilege for any step, the child
        // answers with skip and the reason.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("scheda", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
            return "skip: " + std::string(std::strerror(errno));
        }
        // The file to be replaced is written before the remount, while the tmpfs still takes
        // writes.
        testing::write_bytes(disk / "foto.png", {'x'});
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return "skip: " + std::string(std::strerror(errno));
        }
        std::string out;
        // The three names cover replacing a file, making a new one, and a name whose folders must
        // be made first; that last one fails while making the folder, so it gets the folder
        // message.
        for (const char* name : {"foto.png", "nuova.png", "nuova/cartella/foto.png"}) {
            Result<fs::path> saved =
                save_image_file(testing::sample_image(), disk / name, with_extension("png"));
            out += (saved ? std::string("salvata") : saved.error()) + "\n";
        }
        return out;
    });
    // A sandbox that cannot mount skips the test instead of failing it.
    if (seen.starts_with("skip: ")) {
        GTEST_SKIP() << "no read-only mount here: " << seen.substr(6);
    }
    EXPECT_EQ(seen,
              "Salvataggio non riuscito: il disco è di sola lettura\n"
              "Salvataggio non riuscito: il disco è di sola lettura\n"
              "Cartella non creata: il disco è di sola lettura\n");
}

// Every name the file system takes can be saved and converted to, up to
// 255 bytes, also when it ends in multi-byte characters.
TEST(Save, LongestNamesAreWritten) {
    ScratchFolder dir;
    const RgbaImage image = testing::sample_image();
    std::string accented;
    // Two-byte characters are added while the stem stays within 251 bytes. 125 of them give 250
    // bytes that end on a whole character, so stem plus .png is 254 bytes, against 255 for the 251
    // plain letters.
    while (accented.size() + 2 <= 251) {
        accented += "\xC3\xA8";  // è
    }
    for (const std::string& stem : {std::string(251, 'a'), accented}) {
        Result<fs::path> saved =
            save_image_file(image, dir / (stem + ".png"), with_extension("png"));
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_TRUE(load_image_file(saved.value()).ok());
        fs::path out = dir / "uscita";
        // The last argument false means an existing name is not replaced.
        Result<fs::path> converted =
            convert_one_file(saved.value(), out, with_extension("jpg"), ResizeSpec{}, false);
        ASSERT_TRUE(converted.ok()) << converted.error();
        EXPECT_EQ(converted.value(), out / (stem + ".jpg"));
        EXPECT_EQ(test_support::names_in(out), std::vector<std::string>{stem + ".jpg"});
        fs::remove_all(out);
    }
}

// A write that fails part way (a full disk) leaves the old file and no
// temporary file, for a save and for every file of a batch.
TEST(Save, AFailedWriteLeavesNoTemporaryFile) {
    ScratchFolder dir;
    testing::write_bytes(dir / "foto.png", {1, 2, 3});
    // Each byte comes from multiplying its index by a large constant, so the pixels compress
    // poorly and the encoded file grows past the 200-byte limit set below. The source is saved
    // before that limit so it is whole.
    RgbaImage noisy = RgbaImage::filled(64, 64, 0, 0, 0, 255);
    for (size_t i = 0; i < noisy.pixels.size(); ++i) {
        noisy.pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    fs::path source = dir / "sorgente.png";
    ASSERT_TRUE(save_image_file(noisy, source, with_extension("png")).ok());
    {
        // The limit on file size holds for this block only, so the writes inside fail part way
        // through.
        test_support::FileSizeLimit limit(200);
        Result<fs::path> r = save_image_file(noisy, dir / "foto.png", with_extension("png"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("Salvataggio non riuscito: ", 0), 0u) << r.error();
        // Three conversions of the same file stand for a batch, and each one must fail and leave
        // nothing behind.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(
                convert_one_file(source, dir.path, with_extension("bmp"), ResizeSpec{}, false)
                    .ok());
        }
    }
    // The old foto.png keeps its three bytes, and only the two files remain in the folder.
    EXPECT_EQ(testing::read_bytes(dir / "foto.png"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(test_support::names_in(dir.path),
              (std::vector<std::string>{"foto.png", "sorgente.png"}));
}

// Gives each conversion test a scratch folder holding a.png, saved from the sample image.
struct ConvertFolder {
    ScratchFolder dir;
    fs::path source;
    ConvertFolder() {
        source = dir / "a.png";
        EXPECT_TRUE(save_image_file(testing::sample_image(), source, with_extension("png")).ok());
    }
};

// Converting into the source's own folder and format never reuses a.png. It takes a_conv.png, then
// _1, _2 and so on as each earlier name exists.
TEST(Convert, OwnFolderGetsNumberedNames) {
    ConvertFolder f;
    const char* expected[] = {"a_conv.png", "a_conv_1.png", "a_conv_2.png"};
    for (const char* name : expected) {
        Result<fs::path> r =
            convert_one_file(f.source, f.dir.path, with_extension("png"), ResizeSpec{}, false);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), f.dir / name);
    }
    // Overwriting still never targets the source itself.
    Result<fs::path> again =
        convert_one_file(f.source, f.dir.path, with_extension("png"), ResizeSpec{}, true);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), f.dir / "a_conv_3.png");
    // Another format in the same folder takes the plain name.
    Result<fs::path> tif =
        convert_one_file(f.source, f.dir.path, with_extension("tif"), ResizeSpec{}, false);
    ASSERT_TRUE(tif.ok());
    EXPECT_EQ(tif.value(), f.dir / "a.tif");
}

// In another folder with overwrite on, the plain name a.webp is replaced each time rather than
// numbered, so it stays the only entry.
TEST(Convert, OverwriteReplacesInAnotherFolder) {
    ConvertFolder f;
    fs::path out = f.dir / "uscita";
    for (int i = 0; i < 2; ++i) {
        Result<fs::path> r =
            convert_one_file(f.source, out, with_extension("webp"), ResizeSpec{}, true);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), out / "a.webp");
    }
    EXPECT_EQ(test_support::names_in(out), std::vector<std::string>{"a.webp"});
}

// collegamento is a link to the source's own folder and '.' is another spelling of it. Even with
// overwrite on, neither path may end at a.png, so the source keeps its bytes.
TEST(Convert, SourceReachedThroughALinkIsNotReplaced) {
    ConvertFolder f;
    const std::vector<uint8_t> before = testing::read_bytes(f.source);
    fs::create_directory_symlink(f.dir.path, f.dir / "collegamento");
    for (fs::path folder : {f.dir / "collegamento", f.dir / "."}) {
        Result<fs::path> r =
            convert_one_file(f.source, folder, with_extension("png"), ResizeSpec{}, true);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_NE(r.value().filename(), "a.png");
    }
    EXPECT_EQ(testing::read_bytes(f.source), before);
}

// Replacing a name first reads its folder to find the entry the name
// reaches (on a folder that ignores case, maybe another spelling of the
// source); a folder that cannot be read stops the file rather than counting
// as one without other spellings.
TEST(Convert, AReplaceWhereTheFolderCannotBeListedStops) {
    // Taking another user's identity needs the superuser, so the test skips otherwise.
    if (!test_support::can_switch_user()) {
        GTEST_SKIP() << "only the superuser can take another user";
    }
    ConvertFolder f;
    ::chmod(f.dir.path.c_str(), 0755);
    const fs::path out = f.dir / "uscita";
    fs::create_directories(out);
    testing::write_bytes(out / "a.png", {1, 2, 3});
    ::chmod((out / "a.png").c_str(), 0666);
    ::chmod(out.c_str(), 0733);  // others may enter and write, not list
    // Runs the conversion as user 5302, who may enter and write uscita but not list it, and
    // returns the outcome as text.
    const std::string seen = test_support::run_as({5302, 5302, {}}, [&] {
        Result<fs::path> r =
            convert_one_file(f.source, out, with_extension("png"), ResizeSpec{}, true);
        return r.ok() ? "scritto " + r.value().string() : r.error();
    });
    ::chmod(out.c_str(), 0755);
    // The stop carries the system's EACCES text, and the old a.png keeps its bytes.
    EXPECT_EQ(seen, std::string("Salvataggio non riuscito: ") + std::strerror(EACCES));
    EXPECT_EQ(testing::read_bytes(out / "a.png"), (std::vector<uint8_t>{1, 2, 3}));
}

// a_conv.png and a_conv_1 to a_conv_9999 all exist, so the search for a free name gives up after
// 9999 and writes nothing. The folder holds those 10000 files plus the source, 10001 in all, and
// the last one is still empty.
TEST(Convert, AllNamesTakenWritesNothing) {
    ConvertFolder f;
    testing::write_bytes(f.dir / "a_conv.png", {});
    for (int n = 1; n <= 9999; ++n) {
        testing::write_bytes(f.dir / ("a_conv_" + std::to_string(n) + ".png"), {});
    }
    Result<fs::path> r =
        convert_one_file(f.source, f.dir.path, with_extension("png"), ResizeSpec{}, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Nessun nome libero per a_conv.png: esistono già anche i numeri da 1 a 9999");
    EXPECT_EQ(test_support::names_in(f.dir.path).size(), 10001u);
    EXPECT_EQ(testing::read_bytes(f.dir / "a_conv_9999.png").size(), 0u);
}

// LongestSide 16 scales 40 × 30 to 16 × 12 but never enlarges 12 × 8, and a side of 0 keeps the
// size. Percent 50 gives 20 × 15. At 1 %, 0.4 × 0.3 becomes 1 × 1, so no side drops below 1.
// 100.005 % rounds back to 40 × 30, and a negative percent keeps the size.
TEST(Convert, ResizeRules) {
    ScratchFolder dir;
    const struct {
        uint32_t w, h;
        ResizeSpec rule;
        uint32_t ew, eh;
    } cases[] = {
        {12, 8, {ResizeSpec::Kind::LongestSide, 16, 100.0f}, 12, 8},
        {40, 30, {ResizeSpec::Kind::LongestSide, 16, 100.0f}, 16, 12},
        {40, 30, {ResizeSpec::Kind::LongestSide, 0, 100.0f}, 40, 30},
        {40, 30, {ResizeSpec::Kind::Percent, 0, 100.005f}, 40, 30},
        {40, 30, {ResizeSpec::Kind::Percent, 0, 50.0f}, 20, 15},
        {40, 30, {ResizeSpec::Kind::Percent, 0, 1.0f}, 1, 1},
        {40, 30, {ResizeSpec::Kind::Percent, 0, -5.0f}, 40, 30},
        {5, 3, {ResizeSpec::Kind::Percent, 0, 150.0f}, 8, 5},  // 7.5 and 4.5 round away from zero
    };
    int i = 0;
    for (const auto& c : cases) {
        fs::path src = dir / ("s" + std::to_string(i++) + ".png");
        ASSERT_TRUE(
            save_image_file(RgbaImage::filled(c.w, c.h, 1, 2, 3, 255), src, with_extension("png"))
                .ok());
        // Overwrite is on in one shared out folder, and each source has its own name.
        Result<fs::path> r =
            convert_one_file(src, dir / "out", with_extension("png"), c.rule, true);
        ASSERT_TRUE(r.ok()) << r.error();
        Result<RgbaImage> back = load_image_file(r.value());
        ASSERT_TRUE(back.ok());
        // i has already been incremented, so the number printed is the case's position counted
        // from 1.
        EXPECT_EQ(back->width, c.ew) << i;
        EXPECT_EQ(back->height, c.eh) << i;
    }
}

// A missing source fails with the load message and writes nothing into the output folder.
TEST(Convert, LoadErrorsPassThrough) {
    ScratchFolder dir;
    Result<fs::path> r =
        convert_one_file(dir / "manca.png", dir.path, with_extension("png"), ResizeSpec{}, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Non riesco a leggere ", 0), 0u);
    EXPECT_EQ(test_support::names_in(dir.path).size(), 0u);
}

}  // namespace
}  // namespace pelorin
