#include "src/scrittura/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/tests/child_text.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/file_size_limit.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

TEST(TempFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    fs::path dir = made_folder("whole");
    write_file(dir / "a.txt", "vecchio");
    ASSERT_TRUE(write_file_whole(dir / "a.txt", "nuovo").ok());
    EXPECT_EQ(read_file(dir / "a.txt"), "nuovo");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});
}

// Names a careless or hostile user may leave where the old writers put their
// temporary file: none is followed, opened or removed.
TEST(TempFile, NeverFollowsOrOpensWhatLiesAtTheOldTemporaryName) {
    fs::path dir = made_folder("planted");
    write_file(dir / "altro.txt", "da non toccare");
    fs::create_symlink(dir / "altro.txt", dir / "foto.png.tmp");
    ASSERT_EQ(::mkfifo((dir / "foto.tmp").c_str(), 0600), 0);
    ASSERT_TRUE(write_file_whole(dir / "foto.png", "immagine").ok());
    EXPECT_EQ(read_file(dir / "foto.png"), "immagine");
    EXPECT_EQ(read_file(dir / "altro.txt"), "da non toccare");
    EXPECT_TRUE(fs::is_symlink(dir / "foto.png.tmp"));
    EXPECT_TRUE(fs::is_fifo(dir / "foto.tmp"));
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"altro.txt", "foto.png", "foto.png.tmp", "foto.tmp"}));
}

TEST(TempFile, EachWriteTakesANameOfItsOwn) {
    fs::path dir = made_folder("own");
    Result<fs::path> a = write_temp_file(dir / "x.txt", "a");
    Result<fs::path> b = write_temp_file(dir / "x.txt", "b");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(a.value().parent_path(), dir);
    EXPECT_EQ(read_file(a.value()), "a");
    discard_temp_file(a.value());
    discard_temp_file(b.value());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(TempFile, AFailedWriteOrRenameLeavesTheOldFileAndNoLitter) {
    fs::path dir = made_folder("fail");
    write_file(dir / "a.txt", "vecchio");
    {
        FileSizeLimit limit(4);
        Result<Done> done = write_file_whole(dir / "a.txt", std::string(100, 'x'));
        EXPECT_FALSE(done.ok());
    }
    EXPECT_EQ(read_file(dir / "a.txt"), "vecchio");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.txt"});

    // A folder in the target's place cannot be renamed over.
    write_file(dir / "cartella" / "dentro.txt", "x");
    Result<Done> over_folder = write_file_whole(dir / "cartella", "y");
    EXPECT_FALSE(over_folder.ok());
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "cartella"}));

    Result<Done> no_folder = write_file_whole(dir / "manca" / "a.txt", "y");
    EXPECT_FALSE(no_folder.ok());
    EXPECT_FALSE(no_folder.error().empty());
}

// A file being replaced keeps who may read and write it: a private photo
// stays private, a shared one stays writable for the group.
TEST(TempFile, ReplacedFileKeepsItsPermissionsAndGroup) {
    fs::path dir = made_folder("mode");
    for (mode_t mode : {0600, 0664, 0640, 0755, 0200}) {
        fs::path file = dir / "foto.png";
        write_file(file, "vecchio");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(write_file_whole(file, "nuovo").ok()) << std::oct << mode;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(read_file(file), "nuovo");
    }
    if (::geteuid() == 0) {  // only the superuser may hand a file to any group
        fs::path file = dir / "gruppo.png";
        write_file(file, "vecchio");
        ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), 4242), 0);
        ASSERT_TRUE(write_file_whole(file, "nuovo").ok());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 4242u);
    }
}

TEST(TempFile, AFileNoOneMayWriteIsRefusedAndKept) {
    fs::path dir = made_folder("readonly");
    fs::path file = dir / "foto.png";
    write_file(file, "vecchio");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    Result<Done> done = write_file_whole(file, "nuovo");
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.error().find("sola lettura"), std::string::npos) << done.error();
    EXPECT_EQ(read_file(file), "vecchio");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"foto.png"});
}

// Every name the file system takes can be written, also when the temporary
// name has to be shortened inside a run of multi-byte characters.
TEST(TempFile, NamesUpToTheSystemsLimitCanBeWritten) {
    // A prefix, then the character repeated up to 251 bytes, then ".png":
    // the prefixes move the cut to every byte of a character.
    auto filled = [](std::string name, const std::string& character) {
        while (name.size() + character.size() <= 251) {
            name += character;
        }
        return name + ".png";
    };
    const std::string e = "\xC3\xA8";             // è, two bytes
    const std::string face = "\xF0\x9F\x98\x80";  // four bytes
    const std::vector<std::string> names = {
        filled("", "a"),  filled("", "b").substr(15), filled("a", e),     filled("", e),
        filled("", face), filled("a", face),          filled("ab", face), filled("abc", face),
    };
    fs::path dir = made_folder("long");
    for (const std::string& name : names) {
        ASSERT_LE(name.size(), 255u);
        Result<Done> done = write_file_whole(dir / name, "dati");
        EXPECT_TRUE(done.ok()) << name.size() << " bytes: " << (done.ok() ? "" : done.error());
        EXPECT_EQ(read_file(dir / name), done.ok() ? "dati" : "");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{name});
        fs::remove(dir / name);
    }
}

// Saving over a link replaces the file it names and keeps the link, with
// the temporary file beside that file.
TEST(TempFile, ALinkAtTheTargetIsKeptAndItsFileReplaced) {
    fs::path dir = made_folder("link");
    fs::path real = dir / "vero" / "foto.png";
    write_file(real, "vecchio");
    fs::create_directories(dir / "altrove");
    struct Case {
        const char* link;
        fs::path points_to;
    };
    const std::vector<Case> cases = {
        {"assoluto.png", real},
        {"relativo.png", fs::path("../vero/foto.png")},
        {"catena.png", dir / "altrove" / "assoluto.png"},
    };
    for (const Case& c : cases) {
        fs::path link = dir / "altrove" / c.link;
        fs::create_symlink(c.points_to, link);
        ASSERT_TRUE(write_file_whole(link, c.link).ok()) << c.link;
        EXPECT_TRUE(fs::is_symlink(link)) << c.link;
        EXPECT_EQ(read_file(real), c.link);
        EXPECT_EQ(names_in(dir / "vero"), std::vector<std::string>{"foto.png"});
    }
    // A link to a FIFO or a device is replaced itself; what it names is not.
    ASSERT_EQ(::mkfifo((dir / "vero" / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "vero" / "fifo", dir / "altrove" / "fifo.png");
    ASSERT_TRUE(write_file_whole(dir / "altrove" / "fifo.png", "al posto del link").ok());
    EXPECT_TRUE(fs::is_fifo(dir / "vero" / "fifo"));
    EXPECT_FALSE(fs::is_symlink(dir / "altrove" / "fifo.png"));
    EXPECT_EQ(read_file(dir / "altrove" / "fifo.png"), "al posto del link");
    fs::remove(dir / "altrove" / "fifo.png");
    fs::remove(dir / "vero" / "fifo");

    // A dangling link names the file to make.
    fs::create_symlink(dir / "vero" / "nuova.png", dir / "altrove" / "nuova.png");
    ASSERT_TRUE(write_file_whole(dir / "altrove" / "nuova.png", "creata").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "altrove" / "nuova.png"));
    EXPECT_EQ(read_file(dir / "vero" / "nuova.png"), "creata");
    EXPECT_EQ(names_in(dir / "altrove"), (std::vector<std::string>{"assoluto.png", "catena.png",
                                                                   "nuova.png", "relativo.png"}));
}

// The save follows as many links as the system does, counting the folder
// links on the way as the system does; a loop or a longer chain is refused
// and every link stays, whatever the first one leads to.
TEST(TempFile, LinksAreFollowedAsFarAsTheSystemFollowsThem) {
    fs::path dir = made_folder("link_chains");
    struct Case {
        const char* what;
        int chain;         // links to the end file; 0: a loop below
        const char* loop;  // the links of a loop, each naming the next
        bool saved;
        bool through_folders = false;  // each link names the next through a folder link
    };
    const std::vector<Case> cases = {
        {"39 links", 39, "", true},
        {"40 links", 40, "", true},
        {"41 links", 41, "", false},
        {"a link to itself", 0, "a", false},
        {"two links naming each other", 0, "ab", false},
        {"20 links, each through a folder link", 20, "", true, true},
        {"21 links, each through a folder link", 21, "", false, true},
    };
    for (const Case& c : cases) {
        fs::path here = dir / c.what;
        fs::create_directories(here);
        std::vector<fs::path> links;
        fs::path end = here / "fine.png";
        write_file(end, "vecchio");
        if (c.chain > 0) {
            for (int i = 0; i < c.chain; ++i) {
                links.push_back(here / ("l" + std::to_string(i) + ".png"));
            }
            for (int i = 0; i < c.chain; ++i) {
                fs::path next = i + 1 < c.chain ? links[i + 1].filename() : end.filename();
                if (c.through_folders) {
                    const std::string folder = "d" + std::to_string(i);
                    fs::create_directory_symlink(".", here / folder);
                    next = folder / next;
                }
                fs::create_symlink(next, links[i]);
            }
        } else {
            for (const char* n = c.loop; *n; ++n) {
                links.push_back(here / (std::string(1, *n) + ".png"));
            }
            for (size_t i = 0; i < links.size(); ++i) {
                fs::create_symlink(links[(i + 1) % links.size()].filename(), links[i]);
            }
        }
        Result<Done> saved = write_file_whole(links.front(), "nuovo");
        EXPECT_EQ(saved.ok(), c.saved) << c.what;
        if (!c.saved && !saved.ok()) {
            EXPECT_EQ(saved.error(), "«" + links.front().filename().string() +
                                         "» è un collegamento a un file che non riesco a "
                                         "raggiungere: " +
                                         std::strerror(ELOOP))
                << c.what;
        }
        EXPECT_EQ(read_file(end), c.saved ? "nuovo" : "vecchio") << c.what;
        for (const fs::path& link : links) {
            EXPECT_TRUE(fs::is_symlink(link)) << c.what << ": " << link.filename();
        }
        EXPECT_EQ(names_in(here).size(), links.size() * (c.through_folders ? 2 : 1) + 1)
            << c.what << ": nothing left behind";
    }
}

// A run killed in the middle of a save leaves its temporary file; the next
// write of that target removes it, and only it. A fresh one may be a live
// writer's whose process this one cannot see (a sandbox, a container,
// another computer on a shared folder), or a user's file of that shape.
TEST(TempFile, LeftoversOfDeadRunsOfTheSameTargetAreRemoved) {
    fs::path dir = made_folder("stale");
    std::string dead = std::to_string(dead_pid());
    std::string live = std::to_string(static_cast<long>(::getpid()));
    const std::vector<std::string> kept = {
        "foto.png." + live + "-7-00ff.tmp",   // a writer of this run
        "altra.png." + dead + "-1-abcd.tmp",  // another target
        "foto.png.tmp",                       // not a name of ours
        "foto.png." + dead + "-x-abcd.tmp",
        "foto.png." + dead + "-2-abcd.tmp.bak",
    };
    for (const std::string& name : kept) {
        write_file(dir / name, "x");
        age_file(dir / name);
    }
    const std::string fresh = "foto.png." + dead + "-4-abcd.tmp";
    write_file(dir / fresh, "x");
    write_file(dir / ("foto.png." + dead + "-1-abcd.tmp"), std::string(1000, 'x'));
    write_file(dir / ("foto.png." + dead + "-22-0000.tmp"), "x");
    age_file(dir / ("foto.png." + dead + "-1-abcd.tmp"));
    age_file(dir / ("foto.png." + dead + "-22-0000.tmp"));
    write_file(dir / "bersaglio", "da non toccare");
    fs::create_symlink(dir / "bersaglio", dir / ("foto.png." + dead + "-3-abcd.tmp"));

    ASSERT_TRUE(write_file_whole(dir / "foto.png", "nuovo").ok());
    std::vector<std::string> want = kept;
    want.push_back("bersaglio");
    want.push_back("foto.png");
    want.push_back("foto.png." + dead + "-3-abcd.tmp");
    want.push_back(fresh);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(dir), want);
    EXPECT_EQ(read_file(dir / "bersaglio"), "da non toccare");
}

// An older file kept under a second name keeps its own time, so however
// old it is it is no leftover: when the run that kept it ends before
// removing it, neither a later write's clean-up nor the one at start-up
// takes it; only the journal of that run decides.
TEST(TempFile, AKeptOlderFileOutlivesItsRun) {
    fs::path dir = made_folder("aside_kept");
    write_file(dir / "foto.png", "vecchio");
    age_file(dir / "foto.png");
    const std::string kept = text_of_child([&] {
        const fs::path second = dir / set_aside_name("foto.png", next_temp_token());
        return keep_beside(dir / "foto.png", second).ok() ? second.string() : std::string("!");
    });
    ASSERT_EQ(kept.rfind(dir.string(), 0), 0u) << kept;
    ASSERT_TRUE(write_file_whole(dir / "foto.png", "nuovo").ok());
    remove_stale_temp_files(dir);
    EXPECT_EQ(read_file(kept), "vecchio");
    EXPECT_EQ(names_in(dir).size(), 2u);
}

}  // namespace
}  // namespace pelorin
