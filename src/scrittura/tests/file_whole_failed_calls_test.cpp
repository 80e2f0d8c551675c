// A write over an existing file, with one of the calls that first ask the
// file system something failing, as a network folder's passing fault does,
// while the calls before and after it work: each ends with an error, or with
// the file replaced and its mode, ACL and link as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "src/base/tests/failing_calls.h"
#include "src/base/tests/file_snapshot.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(true);

enum class Scene {
    Over,             // a file at the name
    ThroughLink,      // the name a link to the file
    UnderDefaultAcl,  // the file's folder gives new files more access
};

struct Row {
    const char* what;
    Scene scene;
    const char* call;
    const char* path_end;
    mode_t mode = 0644;  // of the file written over
};

// The file to protect, or none when the scene cannot be built here.
std::optional<fs::path> build(const Row& row, const fs::path& dir) {
    switch (row.scene) {
        case Scene::Over:
            write_file(dir / "a.png", "vecchio");
            ::chmod((dir / "a.png").c_str(), row.mode);
            return dir / "a.png";
        case Scene::ThroughLink:
            write_file(dir / "vero" / "a.png", "vecchio");
            fs::create_symlink("vero/a.png", dir / "link.png");
            return dir / "link.png";
        case Scene::UnderDefaultAcl: {
            write_file(dir / "a.png", "vecchio");
            ::chmod((dir / "a.png").c_str(), 0640);
            const std::string acl = default_acl();
            if (::setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) !=
                0) {
                return std::nullopt;
            }
            return dir / "a.png";
        }
    }
    return std::nullopt;
}

TEST(OneFailedCall, NeverLetsAWriteSpoilTheFileItReplaces) {
    const std::vector<Row> rows = {
        {"over a read-only file, its look", Scene::Over, "stat", "a.png", 0444},
        {"over a file, its access", Scene::Over, "faccessat", "a.png", 0644},
        {"over a private file", Scene::Over, "stat", "a.png", 0600},
        {"over a file, its mode", Scene::Over, "fchmod", ".tmp", 0644},
        {"over a file, its ACL", Scene::Over, "lgetxattr", "a.png", 0640},
        {"through a link, its look", Scene::ThroughLink, "lstat", "link.png"},
        {"through a link, its reading", Scene::ThroughLink, "readlink", "link.png"},
        {"through a link, the system's look", Scene::ThroughLink, "stat", "link.png"},
        {"under a default ACL, the inherited one", Scene::UnderDefaultAcl, "fgetxattr", ".tmp"},
    };
    for (const Row& row : rows) {
        // The first matching call fails, then the second, and so on, until
        // the write makes no more of them.
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(std::string(row.what) + ", call " + std::to_string(skip + 1));
            const fs::path dir = made_folder("scene");
            std::optional<fs::path> protect = build(row, dir);
            if (!protect) {
                std::cout << row.what << ": not here (no ACLs)\n";
                break;
            }
            // Where a link leads is what the write reaches.
            const fs::path reached = fs::is_symlink(*protect) ? fs::canonical(*protect) : *protect;
            const Snapshot before = snapshot_of(*protect);
            const Snapshot before_reached = snapshot_of(reached);

            failing::rules() = {{row.call, row.path_end, EIO, skip, 1}};
            const Result<Done> written = write_file_whole(*protect, "nuovo");
            const int hits = failing::hits();
            failing::rules().clear();
            if (skip == 0) {
                ASSERT_GT(hits, 0) << "the write makes no such call";
            }
            const std::string why = written ? std::string() : written.error();

            Snapshot after = snapshot_of(*protect);
            Snapshot after_reached = snapshot_of(reached);
            if (written) {
                // Written: new bytes, and nothing else changed.
                EXPECT_EQ(after_reached.bytes, "nuovo");
                after.bytes = before.bytes;
                after_reached.bytes = before_reached.bytes;
            }
            if (row.mode == 0444) {
                EXPECT_FALSE(written) << "reported done";
            }
            EXPECT_EQ(after, before) << why;
            EXPECT_EQ(after_reached, before_reached) << why;
            if (hits == 0) {
                break;
            }
        }
    }
}

}  // namespace
}  // namespace pelorin
