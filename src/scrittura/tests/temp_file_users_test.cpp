// Saving where several users meet: shared group folders, sticky folders
// everyone may write, files of other users. Each save runs as its own user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/base/tests/as_user.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

constexpr uid_t SAVER = 5001;
constexpr uid_t OTHER = 5002;
constexpr gid_t SHARED_GROUP = 6000;
constexpr gid_t FOREIGN_GROUP = 7000;

const char* const ACL_NAME = "system.posix_acl_access";

// A folder handed to `uid`:`gid` with `mode`, reachable by every test user.
fs::path owned_folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    fs::path dir = made_folder(name);
    ::chmod(scratch_root().c_str(), 0755);
    EXPECT_EQ(::chown(dir.c_str(), uid, gid), 0);
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
}

void owned_file(const fs::path& file, uid_t uid, gid_t gid, mode_t mode) {
    write_file(file, "vecchio");
    EXPECT_EQ(::chown(file.c_str(), uid, gid), 0);
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
}

// "ok", or the writer's error text.
std::string save_as(const TestUser& user, const fs::path& target) {
    return run_as(user, [&] {
        Result<Done> done = write_file_whole(target, "nuovo");
        return done.ok() ? std::string("ok") : done.error();
    });
}

struct stat stat_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st;
}

// In a folder a group shares, anyone of the group may replace any file, but
// a file of another user that the saver may not write stays his: the save
// is refused as for a read-only file.
TEST(TempFileUsers, AnotherUsersFileIsReplacedOnlyWhenTheSaverMayWriteIt) {
    if (!can_switch_user()) {
        GTEST_SKIP() << "needs the superuser to save as other users";
    }
    const TestUser saver{SAVER, SAVER, {SHARED_GROUP}};
    struct Case {
        uid_t owner;
        mode_t mode;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {OTHER, 0644, false},
        {OTHER, 0600, false},
        {OTHER, 0664, true},
        {SAVER, 0644, true},
    };
    fs::path dir = owned_folder("shared", 0, SHARED_GROUP, 02775);
    for (const Case& c : cases) {
        fs::path file = dir / "foto.png";
        owned_file(file, c.owner, SHARED_GROUP, c.mode);
        std::string got = save_as(saver, file);
        struct stat st = stat_of(file);
        if (c.replaced) {
            EXPECT_EQ(got, "ok") << std::oct << c.mode;
            EXPECT_EQ(read_file(file), "nuovo") << std::oct << c.mode;
            EXPECT_EQ(st.st_gid, SHARED_GROUP);
        } else {
            EXPECT_EQ(got, READ_ONLY_TEXT) << std::oct << c.mode;
            EXPECT_EQ(read_file(file), "vecchio") << std::oct << c.mode;
            EXPECT_EQ(st.st_uid, c.owner);
        }
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"foto.png"});
        fs::remove(file);
    }
}

// A link someone planted in /tmp and the like must not lead the saver onto
// his own files: such a link is followed only where the system itself would
// follow it.
TEST(TempFileUsers, ALinkInASharedStickyFolderIsFollowedOnlyAsTheSystemWould) {
    if (!can_switch_user()) {
        GTEST_SKIP() << "needs the superuser to save as other users";
    }
    const TestUser saver{SAVER, SAVER, {FOREIGN_GROUP}};
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"another user's link in /tmp", 01777, 0, OTHER, false},
        {"the saver's own link", 01777, 0, SAVER, true},
        {"the folder owner's link", 01777, OTHER, OTHER, true},
        {"no sticky bit", 00777, 0, OTHER, true},
        {"sticky, written by a group only", 01775, 0, OTHER, true},
    };
    fs::path home = owned_folder("casa", SAVER, SAVER, 0755);
    fs::path thesis = home / "tesi.png";
    for (const Case& c : cases) {
        owned_file(thesis, SAVER, SAVER, 0644);
        fs::path shared = owned_folder("condivisa", c.folder_owner, FOREIGN_GROUP, c.folder_mode);
        fs::path link = shared / "foto.png";
        fs::create_symlink(thesis, link);
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, FOREIGN_GROUP), 0);

        std::string got = save_as(saver, link);
        if (c.followed) {
            EXPECT_EQ(got, "ok") << c.what;
            EXPECT_EQ(read_file(thesis), "nuovo") << c.what;
        } else {
            EXPECT_NE(got.find("collegamento"), std::string::npos) << c.what << ": " << got;
            EXPECT_NE(got.find("foto.png"), std::string::npos) << c.what << ": " << got;
            EXPECT_EQ(read_file(thesis), "vecchio") << c.what;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(names_in(home), std::vector<std::string>{"tesi.png"}) << c.what;
    }
}

// A link whose file the saver cannot look at is refused: writing in the
// link's place would drop the link and report a save that the linked
// picture never got. A link through a plain file names no file either; it
// stays too, with the system's own reason.
TEST(TempFileUsers, ALinkWhoseFileCannotBeReachedIsRefusedAndKept) {
    if (!can_switch_user()) {
        GTEST_SKIP() << "needs the superuser to save as other users";
    }
    const TestUser saver{SAVER, SAVER, {}};
    fs::path home = owned_folder("casa_link", SAVER, SAVER, 0755);
    fs::path closed = owned_folder("chiusa", OTHER, OTHER, 0700);
    owned_file(closed / "foto.png", OTHER, OTHER, 0666);
    owned_file(home / "nota.txt", SAVER, SAVER, 0644);
    fs::create_symlink("giro", home / "giro");
    struct Case {
        const char* what;
        fs::path points_to;
        bool unreachable;
    };
    const std::vector<Case> cases = {
        {"a folder closed to the saver", closed / "foto.png", true},
        {"a loop of links on the way", home / "giro" / "foto.png", true},
        {"a plain file on the way", home / "nota.txt" / "foto.png", false},
    };
    for (const Case& c : cases) {
        // Named unlike its file, so the refusal shows which one it names.
        fs::path link = home / "collegamento.png";
        fs::create_symlink(c.points_to, link);
        ASSERT_EQ(::lchown(link.c_str(), SAVER, SAVER), 0);

        std::string got = save_as(saver, link);
        EXPECT_NE(got, "ok") << c.what;
        EXPECT_EQ(got.rfind("!", 0), std::string::npos) << c.what << ": " << got;
        if (c.unreachable) {
            EXPECT_NE(got.find("«collegamento.png» è un collegamento"), std::string::npos)
                << c.what << ": " << got;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(link, ec), c.points_to) << c.what;
        EXPECT_EQ(read_file(closed / "foto.png"), "vecchio") << c.what;
        EXPECT_EQ(names_in(home),
                  (std::vector<std::string>{"collegamento.png", "giro", "nota.txt"}))
            << c.what;
        fs::remove(link);
    }
}

// The new content is never open to more people than the old: group bits
// that would serve the saver's own group go, and set-id bits never pass.
TEST(TempFileUsers, TheNewContentIsNeverOpenToMoreThanTheOld) {
    if (!can_switch_user()) {
        GTEST_SKIP() << "needs the superuser to save as other users";
    }
    const TestUser saver{SAVER, SAVER, {SHARED_GROUP}};
    struct Case {
        gid_t group;
        mode_t mode;
        gid_t new_group;
        mode_t new_mode;
    };
    const std::vector<Case> cases = {
        {SHARED_GROUP, 0664, SHARED_GROUP, 0664},  {FOREIGN_GROUP, 0664, SAVER, 0604},
        {FOREIGN_GROUP, 0640, SAVER, 0600},        {SHARED_GROUP, 04755, SHARED_GROUP, 0755},
        {SHARED_GROUP, 02775, SHARED_GROUP, 0775}, {FOREIGN_GROUP, 06775, SAVER, 0705},
    };
    fs::path dir = owned_folder("gruppi", SAVER, SAVER, 0755);
    for (const Case& c : cases) {
        fs::path file = dir / "foto.png";
        owned_file(file, SAVER, c.group, c.mode);
        ASSERT_EQ(save_as(saver, file), "ok") << std::oct << c.mode;
        struct stat st = stat_of(file);
        EXPECT_EQ(st.st_gid, c.new_group) << std::oct << c.mode;
        EXPECT_EQ(st.st_mode & 07777, c.new_mode) << std::oct << c.mode;
        EXPECT_EQ(read_file(file), "nuovo");
    }
}

// An access ACL in the system's form: version 2, then tag, permissions, id.
std::string acl_bytes(const std::vector<std::vector<uint32_t>>& entries) {
    std::string out;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
    }
    return out;
}

std::string acl_of(const fs::path& path, const char* name = ACL_NAME) {
    char buf[256];
    ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

constexpr uint32_t USER_OBJ = 0x01, NAMED_USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHERS = 0x20,
                   NO_ID = 0xFFFFFFFF;

// A file shared through an ACL keeps it: without it, its mode's group bits
// (the ACL's mask) would open the file to the whole owning group.
TEST(TempFileUsers, AnAccessAclPassesToTheNewContentAndNoOtherIsGained) {
    fs::path dir = made_folder("acl");
    fs::path file = dir / "foto.png";
    write_file(file, "vecchio");
    const std::string acl = acl_bytes({{USER_OBJ, 6, NO_ID},
                                       {NAMED_USER, 6, OTHER},
                                       {GROUP_OBJ, 0, NO_ID},
                                       {MASK, 6, NO_ID},
                                       {OTHERS, 0, NO_ID}});
    if (::setxattr(file.c_str(), ACL_NAME, acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    }
    ASSERT_EQ(stat_of(file).st_mode & 07777, 0660u);
    ASSERT_TRUE(write_file_whole(file, "nuovo").ok());
    EXPECT_EQ(read_file(file), "nuovo");
    EXPECT_EQ(acl_of(file), acl);
    EXPECT_EQ(stat_of(file).st_mode & 07777, 0660u);

    // A folder's default ACL would give the new content entries the old
    // file never had.
    fs::path plain = dir / "semplice.png";
    write_file(plain, "vecchio");
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    const std::string default_acl = acl_bytes({{USER_OBJ, 7, NO_ID},
                                               {NAMED_USER, 6, OTHER},
                                               {GROUP_OBJ, 5, NO_ID},
                                               {MASK, 7, NO_ID},
                                               {OTHERS, 5, NO_ID}});
    ASSERT_EQ(::setxattr(dir.c_str(), "system.posix_acl_default", default_acl.data(),
                         default_acl.size(), 0),
              0);
    ASSERT_TRUE(write_file_whole(plain, "nuovo").ok());
    EXPECT_EQ(acl_of(plain), "");
    EXPECT_EQ(stat_of(plain).st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace pelorin
