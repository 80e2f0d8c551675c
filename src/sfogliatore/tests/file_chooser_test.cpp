/*
 * Each test builds real files and folders under the fixture's scratch home, creates a FileChooser
 * with FileChooser::create, then drives its public fields and methods directly and checks folder,
 * files, folders, chosen_files, message, pending_overwrite and the ChooserResult variant returned.
 * Most tests loop over a table of cases and tag each expectation with the case's label or name, so
 * a failure shows which case broke.
 */
#include "src/sfogliatore/file_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src/sfogliatore/tests/chooser_fixture.h"

namespace pelorin {
namespace {

using testing::ScratchHome;

// Reduces full paths to their last component, in the given order, so listings compare against
// plain name lists.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) {
        out.push_back(p.filename().string());
    }
    return out;
}

class Chooser : public ScratchHome {};

TEST_F(Chooser, StartFolderFallsBackToPicturesThenHome) {
    fs::path given = root_ / "ricordata";
    fs::create_directories(given);
    touch(root_ / "un_file");

    struct Case {
        const char* what;
        std::optional<fs::path> start;
        std::vector<const char*> home_folders;
        fs::path expected;
    };
    // The cases fix the fallback order: an existing start folder is used as given; a missing
    // start, or one that is a file, falls back to Pictures before Immagini when both exist, then
    // to home itself.
    const std::vector<Case> cases = {
        {"existing start", given, {"Pictures"}, given},
        {"deleted start", root_ / "sparita", {"Pictures", "Immagini"}, home_ / "Pictures"},
        {"start is a file", root_ / "un_file", {"Immagini"}, home_ / "Immagini"},
        {"no start", std::nullopt, {"Immagini"}, home_ / "Immagini"},
        {"nothing in home", std::nullopt, {}, home_},
    };
    for (const Case& c : cases) {
        // Rebuilding home for each case keeps folders from an earlier case from deciding which
        // fallback wins.
        fs::remove_all(home_);
        fs::create_directories(home_);
        for (const char* f : c.home_folders) {
            fs::create_directories(home_ / f);
        }
        FileChooser chooser = FileChooser::create("t", ChooserMode::PickOne, c.start, false);
        EXPECT_EQ(chooser.folder, c.expected) << c.what;
        EXPECT_EQ(chooser.path_text, c.expected.string()) << c.what;
        // A fallback is silent: no message is set.
        EXPECT_TRUE(chooser.message.empty()) << c.what;
    }

    // With HOME unset there is no home to fall back to, and the chooser starts in ".".
    unsetenv("HOME");
    FileChooser homeless = FileChooser::create("t", ChooserMode::PickOne, std::nullopt, false);
    EXPECT_EQ(homeless.folder, fs::path("."));
}

TEST_F(Chooser, ListsSortedVisibleEntriesOfferedByTheMode) {
    fs::path f = root_ / "cartella";
    for (const char* n : {"img2.png", "B.png", "a.jpg", "img10.png", "note.txt", "disegno.svg",
                          "LOGO.SVG", ".bild.png"}) {
        touch(f / n);
    }
    fs::create_directories(f / "Zeta");
    fs::create_directories(f / "alfa");
    fs::create_directories(f / ".config");
    fs::create_symlink(f / "alfa", f / "collegata");
    fs::create_symlink(f / "B.png", f / "link.png");
    fs::create_symlink(f / "manca.png", f / "rotto.png");  // dangling
    ASSERT_EQ(mkfifo((f / "tubo.png").c_str(), 0600), 0);  // would block a decoder

    struct Case {
        ChooserMode mode;
        std::vector<std::string> files;
    };
    // Expected order ignores case but compares digits as characters, so a.jpg precedes B.png and
    // img10.png precedes img2.png. Both picking modes list the raster images plus the link to one;
    // the hidden file, note.txt, the SVGs, the dangling link and the fifo are left out. SaveSvg
    // lists only .svg files, whatever the case of the extension.
    const std::vector<Case> cases = {
        {ChooserMode::PickOne, {"a.jpg", "B.png", "img10.png", "img2.png", "link.png"}},
        {ChooserMode::PickFolder, {"a.jpg", "B.png", "img10.png", "img2.png", "link.png"}},
        {ChooserMode::SaveSvg, {"disegno.svg", "LOGO.SVG"}},
    };
    for (const Case& c : cases) {
        FileChooser chooser = FileChooser::create("t", c.mode, f, false);
        EXPECT_EQ(names(chooser.files), c.files);
        // In every mode folders are alfa, collegata and Zeta: a link to a folder counts as a
        // folder and .config stays hidden.
        EXPECT_EQ(names(chooser.folders), (std::vector<std::string>{"alfa", "collegata", "Zeta"}));
        EXPECT_EQ(chooser.files.front().parent_path(), f) << "full paths";
    }
}

TEST_F(Chooser, FailedListingKeepsThePreviousOne) {
    fs::path f = root_ / "cartella";
    touch(f / "a.png");
    touch(f / "b.png");
    fs::create_directories(root_ / ".nascosta");
    touch(root_ / ".nascosta" / "c.png");

    FileChooser chooser = FileChooser::create("t", ChooserMode::PickMany, f, false);
    chooser.chosen_files = {f / "b.png"};
    chooser.path_text = "/non/esiste";
    chooser.open_folder(" /non/esiste");
    // rfind from position 0 matches only at the start, so this checks the prefix; the size check
    // then requires more text after it.
    EXPECT_EQ(chooser.message.rfind("Non riesco ad aprire la cartella: ", 0), 0u)
        << chooser.message;
    EXPECT_GT(chooser.message.size(), std::string("Non riesco ad aprire la cartella: ").size());
    // A failure sets only message: folder, listing, choice and the typed path_text stay as they
    // were.
    EXPECT_EQ(chooser.folder, f);
    EXPECT_EQ(names(chooser.files), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(chooser.chosen_files.size(), 1u);
    EXPECT_EQ(chooser.path_text, "/non/esiste") << "the typed text stays";

    chooser.open_folder(f / "a.png");  // a file is no folder
    EXPECT_FALSE(chooser.message.empty());
    EXPECT_EQ(chooser.folder, f);

    // Hidden folders are not listed but can be opened by path; a new
    // listing clears the hint and the choice.
    chooser.open_folder(root_ / ".nascosta");
    EXPECT_TRUE(chooser.message.empty());
    EXPECT_EQ(chooser.folder, root_ / ".nascosta");
    EXPECT_EQ(names(chooser.files), std::vector<std::string>{"c.png"});
    EXPECT_TRUE(chooser.chosen_files.empty());
    // Unlike after a failure, path_text is rewritten to the folder now open.
    EXPECT_EQ(chooser.path_text, (root_ / ".nascosta").string());
}

TEST_F(Chooser, PickResults) {
    fs::path f = root_ / "cartella";
    touch(f / "a.png");
    touch(f / "b.png");

    FileChooser one = FileChooser::create("t", ChooserMode::PickOne, f, false);
    // With nothing chosen the result is Nothing and message holds the hint.
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(one.chooser_result()));
    EXPECT_EQ(one.message, "Scegli un'immagine (clic sull'anteprima).");
    one.chosen_files = {f / "b.png"};
    ChooserResult r = one.chooser_result();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Files>(r));
    EXPECT_EQ(std::get<chooser_result::Files>(r).paths, std::vector<fs::path>{f / "b.png"});
    EXPECT_FALSE(one.message.empty()) << "the hint stays until the folder changes";

    FileChooser many = FileChooser::create("t", ChooserMode::PickMany, f, false);
    many.chosen_files = {f / "b.png", f / "a.png"};
    r = many.chooser_result();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Files>(r));
    EXPECT_EQ(std::get<chooser_result::Files>(r).paths, many.chosen_files) << "order chosen";

    FileChooser folder = FileChooser::create("t", ChooserMode::PickFolder, f, false);
    folder.chosen_files = {f / "a.png"};
    r = folder.chooser_result();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Folder>(r));
    EXPECT_EQ(std::get<chooser_result::Folder>(r).path, f) << "the folder shown, not the file";
}

TEST_F(Chooser, SaveTargetsCarryTheFormatExtension) {
    fs::path f = root_ / "cartella";
    fs::create_directories(f);
    struct Case {
        ChooserMode mode;
        const char* ext;
        std::string name;
        fs::path expected;  // empty: refused with the name hint
    };
    // The rule these cases trace: the name is trimmed; an extension already naming the format
    // keeps its own spelling (JPEG for jpg, tiff for tif, SVG for svg); another image extension is
    // replaced, so foto.png becomes foto.jpg; other text after a dot, like 2024 or 5, stays in the
    // name and the extension is appended; .bozza gets one too; a relative subpath lands inside the
    // folder and an absolute path is used as is.
    const std::vector<Case> cases = {
        {ChooserMode::SaveImage, "jpg", "  foto  ", f / "foto.jpg"},
        {ChooserMode::SaveImage, "jpg", "foto.png", f / "foto.jpg"},
        {ChooserMode::SaveImage, "jpg", "foto.JPEG", f / "foto.JPEG"},
        {ChooserMode::SaveImage, "tif", "foto.tiff", f / "foto.tiff"},
        {ChooserMode::SaveImage, "jpg", "foto.2024", f / "foto.2024.jpg"},
        {ChooserMode::SaveImage, "png", "Festa 1.5", f / "Festa 1.5.png"},
        {ChooserMode::SaveImage, "jpg", ".bozza", f / ".bozza.jpg"},
        {ChooserMode::SaveImage, "png", "sotto/foto", f / "sotto" / "foto.png"},
        {ChooserMode::SaveImage, "png", (root_ / "altrove" / "foto").string(),
         root_ / "altrove" / "foto.png"},
        {ChooserMode::SaveSvg, "", "disegno", f / "disegno.svg"},
        {ChooserMode::SaveSvg, "", "disegno.SVG", f / "disegno.SVG"},
        {ChooserMode::SaveSvg, "", "logo.png", f / "logo.svg"},
        {ChooserMode::SaveSvg, "", "logo 2.0", f / "logo 2.0.svg"},
        // Names only Windows refuses.
        {ChooserMode::SaveImage, "png", "con", f / "con.png"},
        {ChooserMode::SaveImage, "png", "foto:1", f / "foto:1.png"},
        {ChooserMode::SaveImage, "png", "", {}},
        {ChooserMode::SaveImage, "png", " \t ", {}},
    };
    for (const Case& c : cases) {
        // The default name and the format's extension go in as create's last two arguments.
        FileChooser chooser = FileChooser::create("t", c.mode, f, false, c.name, c.ext);
        ChooserResult r = chooser.chooser_result();
        // An empty expected path marks names that are empty after trimming.
        if (c.expected.empty()) {
            EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(r)) << c.name;
            EXPECT_EQ(chooser.message, "Scrivi il nome del file.");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(r)) << c.name;
        const auto& save = std::get<chooser_result::Save>(r);
        EXPECT_EQ(save.path, c.expected) << c.name;
        // In SaveSvg the given extension is empty, yet the result carries svg.
        EXPECT_EQ(save.extension, c.mode == ChooserMode::SaveSvg ? "svg" : c.ext) << c.name;
        // A target that does not exist yet is returned at once, with no question raised.
        EXPECT_FALSE(chooser.pending_overwrite) << c.name;
    }
}

TEST_F(Chooser, ExistingTargetWaitsForTheOverwriteQuestion) {
    fs::path f = root_ / "cartella";
    touch(f / "foto.png");
    touch(f / "altra.png");

    FileChooser chooser = FileChooser::create("t", ChooserMode::SaveImage, f, false, "foto", "png");
    // Confirming onto an existing file returns Nothing and parks the target for the shell to ask
    // about.
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(chooser.chooser_result()));
    ASSERT_TRUE(chooser.pending_overwrite);
    EXPECT_EQ(*chooser.pending_overwrite, f / "foto.png");

    chooser.name = "altra";  // a second confirmation replaces the waiting target
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(chooser.chooser_result()));
    EXPECT_EQ(*chooser.pending_overwrite, f / "altra.png");

    chooser.refuse_overwrite();
    EXPECT_FALSE(chooser.pending_overwrite);
    EXPECT_EQ(chooser.name, "altra") << "'No' only closes the question";
    // With nothing pending, accepting has nothing to confirm and returns Nothing.
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(chooser.accept_overwrite()));

    // Confirming again raises the question anew; accepting it then returns the Save and clears it.
    chooser.chooser_result();
    ChooserResult r = chooser.accept_overwrite();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(r));
    EXPECT_EQ(std::get<chooser_result::Save>(r).path, f / "altra.png");
    EXPECT_EQ(std::get<chooser_result::Save>(r).extension, "png");
    EXPECT_FALSE(chooser.pending_overwrite);
}

// The answer replaces the file the question named, even when the format
// list changed while it was shown; a new folder drops the question.
TEST_F(Chooser, OverwriteAnswerKeepsTheExtensionAskedAbout) {
    fs::path f = root_ / "cartella";
    touch(f / "foto.png");
    touch(f / "foto.jpg");
    touch(root_ / "altrove" / "x.png");
    FileChooser chooser = FileChooser::create("t", ChooserMode::SaveImage, f, false, "foto", "png");
    chooser.chooser_result();
    // The answer uses the pending target and its extension, foto.png and png, not the ext changed
    // meanwhile.
    chooser.ext = "jpg";
    ChooserResult r = chooser.accept_overwrite();
    ASSERT_TRUE(std::holds_alternative<chooser_result::Save>(r));
    EXPECT_EQ(std::get<chooser_result::Save>(r).path, f / "foto.png");
    EXPECT_EQ(std::get<chooser_result::Save>(r).extension, "png");

    chooser.chooser_result();
    ASSERT_TRUE(chooser.pending_overwrite);
    // Opening another folder drops the question, so a later accept returns Nothing.
    chooser.open_folder(root_ / "altrove");
    EXPECT_FALSE(chooser.pending_overwrite);
    EXPECT_TRUE(std::holds_alternative<chooser_result::Nothing>(chooser.accept_overwrite()));
}

TEST_F(Chooser, ClicksOnFileCells) {
    fs::path f = root_ / "cartella";
    touch(f / "a.png");
    touch(f / "b.png");
    touch(f / "foto.png");
    const fs::path a = f / "a.png", b = f / "b.png";

    FileChooser many = FileChooser::create("t", ChooserMode::PickMany, f, false);
    // In PickMany a modified click adds a file, and chosen_files keeps the click order.
    many.click_file(a, true);
    many.click_file(b, true);
    EXPECT_EQ(many.chosen_files, (std::vector<fs::path>{a, b}));
    many.click_file(a, true);  // Ctrl or Shift on a chosen file takes it out
    EXPECT_EQ(many.chosen_files, std::vector<fs::path>{b});
    many.click_file(b, true);
    EXPECT_TRUE(many.chosen_files.empty());
    many.click_file(a, false);
    many.click_file(b, false);  // a plain click chooses one alone
    EXPECT_EQ(many.chosen_files, std::vector<fs::path>{b});

    FileChooser one = FileChooser::create("t", ChooserMode::PickOne, f, false);
    one.click_file(a, true);
    one.click_file(b, true);  // no toggling with a single choice
    EXPECT_EQ(one.chosen_files, std::vector<fs::path>{b});

    FileChooser save = FileChooser::create("t", ChooserMode::SaveImage, f, false, "x", "png");
    // In a save mode a click copies the name without its extension into name and also marks the
    // file chosen.
    save.click_file(f / "foto.png", false);
    EXPECT_EQ(save.name, "foto");
    EXPECT_EQ(save.chosen_files, std::vector<fs::path>{f / "foto.png"});
    // A double click confirms at once: here onto an existing file.
    EXPECT_TRUE(
        std::holds_alternative<chooser_result::Nothing>(save.double_click_file(f / "foto.png")));
    EXPECT_EQ(save.pending_overwrite, std::optional<fs::path>(f / "foto.png"));

    FileChooser folder = FileChooser::create("t", ChooserMode::PickFolder, f, false);
    // In PickFolder a double click on a file answers with the folder shown.
    ChooserResult r = folder.double_click_file(a);
    ASSERT_TRUE(std::holds_alternative<chooser_result::Folder>(r));
    EXPECT_EQ(std::get<chooser_result::Folder>(r).path, f);
}

TEST_F(Chooser, DoubleClickPairsOnlyTwoPressesOnOneEntry) {
    fs::path f = root_ / "cartella";
    touch(f / "a.png");
    touch(f / "b.png");
    fs::create_directories(f / "sotto");
    const fs::path a = f / "a.png", b = f / "b.png";
    // Presses in order: (entry, the toolkit's click count); none means a press
    // on no entry, "open" a folder change between two presses.
    struct Press {
        std::optional<fs::path> entry;
        int clicks;
        bool open = false;
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        bool last_is_double;
        bool last_is_stray;
    } cases[] = {
        {"two on one file", {{a, 1}, {a, 2}}, true, false},
        {"second on another file", {{a, 1}, {b, 2}}, false, true},
        {"listing changed between", {{a, 1}, {std::nullopt, 0, true}, {a, 2}}, false, true},
        {"a press beside the cells between", {{a, 1}, {std::nullopt, 1}, {a, 2}}, false, true},
        {"third quick press", {{a, 1}, {a, 2}, {a, 3}}, false, true},
        {"slow second press", {{a, 1}, {a, 1}}, false, false},
    };
    for (const Case& c : cases) {
        FileChooser chooser = FileChooser::create("t", ChooserMode::PickOne, f, false);
        // twice keeps only the last press_entry result; a final press elsewhere or folder change
        // leaves the earlier value.
        bool twice = false;
        for (const Press& p : c.presses) {
            if (p.open) {
                chooser.open_folder(f);
            } else if (p.entry) {
                twice = chooser.press_entry(*p.entry, p.clicks);
            } else {
                chooser.press_elsewhere();
            }
        }
        EXPECT_EQ(twice, c.last_is_double) << c.what;
        EXPECT_EQ(chooser.stray_press, c.last_is_stray) << c.what;
    }
}

TEST(ChooserText, ParentFolder) {
    struct Case {
        const char* path;
        std::optional<fs::path> parent;
    };
    // A trailing slash is ignored; the root and a lone relative name have no parent.
    const std::vector<Case> cases = {
        {"/", std::nullopt},
        {"/home/anna", fs::path("/home")},
        {"/home/anna/", fs::path("/home")},
        {"/home", fs::path("/")},
        {"foto", std::nullopt},
        {"a/b", fs::path("a")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
    }
}

TEST(ChooserText, ElideAndStem) {
    // The ellipsis counts toward the limit: fifteen characters at limit 14 keep 13 plus the
    // ellipsis.
    EXPECT_EQ(elide_name("Vacanze al mare", 14), "Vacanze al ma…");
    EXPECT_EQ(elide_name("Vacanze al mar", 14), "Vacanze al mar");
    // Characters, not bytes: sixteen accented letters fit a limit of 16.
    EXPECT_EQ(elide_name("àèìòùàèìòùàèìòùà", 16), "àèìòùàèìòùàèìòùà");
    EXPECT_EQ(elide_name("àèìòùàèìòùàèìòùàè", 16), "àèìòùàèìòùàèìòù…");

    struct Case {
        const char* path;
        const char* stem;
    };
    // Only the last extension goes, and a leading-dot name with no other dot keeps its whole name.
    for (const Case& c : std::vector<Case>{{"/x/foto.png", "foto"},
                                           {"/x/archivio.tar.gz", "archivio.tar"},
                                           {"/x/.bozza", ".bozza"},
                                           {"/x/senza", "senza"}}) {
        EXPECT_EQ(name_without_extension(c.path), c.stem) << c.path;
    }
}

}  // namespace
}  // namespace pelorin
