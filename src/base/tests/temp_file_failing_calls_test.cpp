// The writers' guards against what one failing or surprising call does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/temp_file.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

// Someone's file appears at the temporary name just as the old file is to
// move there: it stays, and another name is taken. Without the no-replace
// rename, the name is looked at first.
TEST(MoveAside, NeverTakesThePlaceOfWhatIsAtItsName) {
    struct Case {
        const char* what;
        int rename_error;  // of the no-replace rename
    } cases[] = {
        {"the no-replace rename", 0},
        {"a file system without it", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        fs::path dir = made_folder("aside");
        write_file(dir / "ritorno.txt", "vecchio");
        fs::path planted;
        auto plant = [&planted](const std::string& to) {
            if (planted.empty()) {
                planted = to;
                write_file(to, "di qualcuno");
            }
        };
        failing::Rule no_replace("renameat2", ".old", c.rename_error, 0, -1);
        no_replace.before = plant;
        failing::Rule plain("rename", ".old", 0, 0, -1);
        plain.before = plant;
        failing::rules() = {no_replace, plain};
        Result<std::optional<SetAside>> aside = move_aside(dir / "ritorno.txt");
        failing::rules().clear();
        ASSERT_TRUE(aside.ok()) << aside.error();
        ASSERT_TRUE(aside.value());
        ASSERT_FALSE(planted.empty());
        EXPECT_NE(aside.value()->aside, planted);
        EXPECT_EQ(read_file(planted), "di qualcuno");
        EXPECT_EQ(read_file(aside.value()->aside), "vecchio");
        EXPECT_FALSE(fs::exists(dir / "ritorno.txt"));
        EXPECT_EQ(names_in(dir).size(), 2u);
        ASSERT_TRUE(put_back(*aside.value()).ok());
        EXPECT_EQ(read_file(dir / "ritorno.txt"), "vecchio");
    }
}

// A file that took the name while the older one was aside stays as it is,
// whatever the file system lacks, and the older one stays aside; once the
// name is free it goes back.
TEST(PutBack, NeverReplacesAFileThatTookTheName) {
    struct Case {
        const char* what;
        std::vector<failing::Rule> rules;
    };
    const std::vector<Case> cases = {
        {"the no-replace rename", {}},
        {"hard links in its place", {{"renameat2", "ritorno.txt", EINVAL, 0, -1}}},
        {"a look first in place of both",
         {{"renameat2", "ritorno.txt", EINVAL, 0, -1}, {"link", "ritorno.txt", EPERM, 0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        fs::path dir = made_folder("back");
        write_file(dir / "ritorno.txt", "vecchio");
        Result<std::optional<SetAside>> aside = move_aside(dir / "ritorno.txt");
        ASSERT_TRUE(aside.ok() && aside.value()) << (aside.ok() ? "" : aside.error());
        write_file(dir / "ritorno.txt", "di qualcuno");
        failing::rules() = c.rules;
        Result<Done> back = put_back(*aside.value());
        ASSERT_FALSE(back.ok());
        EXPECT_EQ(back.error(), std::strerror(EEXIST));
        EXPECT_EQ(read_file(dir / "ritorno.txt"), "di qualcuno");
        EXPECT_EQ(read_file(aside.value()->aside), "vecchio");

        fs::remove(dir / "ritorno.txt");
        ASSERT_TRUE(put_back(*aside.value()).ok());
        failing::rules().clear();
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"ritorno.txt"});
        EXPECT_EQ(read_file(dir / "ritorno.txt"), "vecchio");
    }
}

// A folder at the name is no file to set aside: it stays where it is.
TEST(MoveAside, AFolderStaysWhereItIs) {
    fs::path dir = made_folder("aside_folder");
    fs::create_directories(dir / "ritorno.txt" / "dentro");
    for (AsideOf what : {AsideOf::Followed, AsideOf::Name}) {
        Result<std::optional<SetAside>> aside = move_aside(dir / "ritorno.txt", what);
        ASSERT_FALSE(aside.ok());
        EXPECT_EQ(aside.error(), std::strerror(EISDIR));
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"ritorno.txt"});
        EXPECT_TRUE(fs::is_directory(dir / "ritorno.txt" / "dentro"));
    }
}

// A write that must not replace anything leaves a file at the target as it
// is, whatever the file system lacks: the no-replace rename, then hard links.
TEST(MoveTempOver, KeepNeverReplacesAFileThere) {
    struct Case {
        const char* what;
        std::vector<failing::Rule> rules;
    };
    const std::vector<Case> cases = {
        {"the no-replace rename", {}},
        {"hard links in its place", {{"renameat2", ".png", EINVAL}}},
        {"a look first in place of both", {{"renameat2", ".png", EINVAL}, {"link", ".png", EPERM}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        fs::path dir = made_folder("keep");
        write_file(dir / "foto.png", "vecchio");
        failing::rules() = c.rules;
        Result<Done> written =
            write_file_whole(dir / "foto.png", "nuovo", 0666, DiskFlush::No, Existing::Keep);
        EXPECT_EQ(failing::hits(), static_cast<int>(c.rules.size()));
        failing::rules().clear();
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), std::strerror(EEXIST));
        EXPECT_EQ(read_file(dir / "foto.png"), "vecchio");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"foto.png"});

        // Where nothing is, it writes.
        failing::rules() = c.rules;
        ASSERT_TRUE(
            write_file_whole(dir / "nuova.png", "nuovo", 0666, DiskFlush::No, Existing::Keep).ok());
        failing::rules().clear();
        EXPECT_EQ(read_file(dir / "nuova.png"), "nuovo");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"foto.png", "nuova.png"}));
    }
}

// A file cut short while it is read is no whole file.
TEST(ReadFileBytes, AFileCutShortIsNotRead) {
    failing::RulesCleared cleared;
    fs::path dir = made_folder("short");
    write_file(dir / "font.ttf", std::string(5000, 'x'));
    failing::rules().push_back({"read", "font.ttf", failing::END, 0, -1});
    EXPECT_FALSE(read_file_bytes(dir / "font.ttf", 1 << 20));
    EXPECT_GT(failing::hits(), 0);
    failing::rules().clear();
    std::optional<std::vector<uint8_t>> whole = read_file_bytes(dir / "font.ttf", 1 << 20);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 5000u);
}

}  // namespace
}  // namespace pelorin
