// The writers' guards against what one failing or surprising call does.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

// An older file's second name is a hard link, or where the file system
// has none (FAT through FUSE, another user's file under protected hard
// links) a copy with its bytes and permission bits; a link is kept as a
// link. Either way nothing at the second name is ever replaced, and the
// older file stays as it was.
TEST(KeepBeside, AHardLinkOrACopyThatNeverReplaces) {
    struct Case {
        const char* what;
        int link_error;  // 0: hard links work
        bool copied;
    } cases[] = {
        {"hard links", 0, false},
        {"no hard links here", EPERM, true},
        {"too many links", EMLINK, true},
        {"a link that fails otherwise", EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        fs::path dir = made_folder("kept");
        write_file(dir / "ritorno.txt", "vecchio");
        ASSERT_EQ(::chmod((dir / "ritorno.txt").c_str(), 0640), 0);
        fs::create_symlink("altrove.svg", dir / "a.svg");
        write_file(dir / "preso", "di qualcuno");
        if (c.link_error != 0) {
            failing::rules() = {{"link", ".old", c.link_error, 0, -1}};
        }
        Result<Done> kept = keep_beside(dir / "ritorno.txt", dir / "ritorno.txt.old");
        Result<Done> link = keep_beside(dir / "a.svg", dir / "a.svg.old");
        failing::rules() = {{"link", "/preso", c.link_error == 0 ? EEXIST : c.link_error, 0, -1}};
        Result<Done> taken = keep_beside(dir / "ritorno.txt", dir / "preso");
        failing::rules().clear();
        EXPECT_EQ(read_file(dir / "ritorno.txt"), "vecchio");
        EXPECT_EQ(read_file(dir / "preso"), "di qualcuno");
        EXPECT_FALSE(taken.ok());
        if (c.link_error != 0 && !c.copied) {
            ASSERT_FALSE(kept.ok());
            EXPECT_EQ(kept.error(), std::strerror(c.link_error));
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.svg", "preso", "ritorno.txt"}));
            continue;
        }
        ASSERT_TRUE(kept.ok()) << kept.error();
        ASSERT_TRUE(link.ok()) << link.error();
        EXPECT_EQ(read_file(dir / "ritorno.txt.old"), "vecchio");
        struct stat old {};
        struct stat second {};
        ASSERT_EQ(::stat((dir / "ritorno.txt").c_str(), &old), 0);
        ASSERT_EQ(::stat((dir / "ritorno.txt.old").c_str(), &second), 0);
        EXPECT_EQ(second.st_mode & 07777, 0640u);
        EXPECT_EQ(second.st_ino == old.st_ino, !c.copied);
        EXPECT_TRUE(fs::is_symlink(dir / "a.svg.old"));
        EXPECT_EQ(fs::read_symlink(dir / "a.svg.old"), "altrove.svg");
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
