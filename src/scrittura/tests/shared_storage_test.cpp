// Whether a sweep may remove a leftover. Where the file system tells one
// file's storage from another's (FIEMAP; a memory file system's inodes,
// tried in a child's own view of the mounts) a leftover goes unless it
// starts where its target does; on FAT (as fstatfs says here) a leftover
// temporary name never goes, since it may once have shared its target's
// storage, while a second name, a copy there, does.

#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/base/tests/child_text.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/shared_storage.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

// Whether the file system of `dir` tells where a file's data lies.
bool tells_places(const fs::path& dir) {
    write_file(dir / "probe", "probe");
    alignas(struct fiemap) unsigned char
        room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(room);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 1;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    const int fd = ::open((dir / "probe").c_str(), O_RDONLY);
    const bool tells = fd >= 0 && ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    fs::remove(dir / "probe");
    return tells;
}

// Runs `body` in a child on a fresh memory file system at `dir`; its text,
// or "skip: …" where no mount can be made.
std::string on_memory_disk(const fs::path& dir, const std::function<std::string()>& body) {
    fs::create_directories(dir);
    return text_of_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("memoria", dir.c_str(), "tmpfs", 0, "size=4m") != 0) {
            return "skip: " + std::string(std::strerror(errno));
        }
        return body();
    });
}

struct Case {
    const char* what;
    std::function<void(const fs::path& leftover, const fs::path& target)> make;
    bool stays_where_told;      // where the file system tells where data lies
    bool stays_where_not_told;  // where it does not
    Leftover kind = Leftover::Temporary;
    bool target_known = true;
};

void two_files(const fs::path& l, const fs::path& t) {
    write_file(t, "immagine");
    write_file(l, "immagine nuova");
}

void twin(const fs::path& l, const fs::path& t) {
    write_file(t, "immagine");
    write_file(l, "immagine");
    fs::last_write_time(l, fs::last_write_time(t));
}

const std::vector<Case> CASES = {
    {"other bytes", two_files, false, true},
    {"the same bytes and time in another file", twin, false, true},
    {"a second name with the target's bytes and time, a copy where there are no links", twin, false,
     false, Leftover::SecondName},
    {"a second name with other bytes", two_files, false, false, Leftover::SecondName},
    {"the same bytes written at another time, as a copy",
     [](const fs::path& l, const fs::path& t) {
         twin(l, t);
         fs::last_write_time(l, fs::last_write_time(t) - std::chrono::seconds(2));
     },
     false, true},
    {"another link to the target's file",
     [](const fs::path& l, const fs::path& t) {
         write_file(t, "immagine");
         fs::create_hard_link(t, l);
     },
     false, true},
    {"an empty leftover",
     [](const fs::path& l, const fs::path& t) {
         write_file(t, "");
         write_file(l, "");
     },
     false, true},
    {"no target", [](const fs::path& l, const fs::path&) { write_file(l, "immagine"); }, false,
     true},
    {"a target that cannot be told", two_files, false, true, Leftover::Temporary, false},
    {"a link at the leftover's name",
     [](const fs::path& l, const fs::path& t) {
         write_file(t, "immagine");
         fs::create_symlink(t.filename(), l);
     },
     false, false},
    {"a leftover kept apart before",
     [](const fs::path& l, const fs::path& t) {
         two_files(l, t);
         fs::permissions(l, fs::perms::owner_read | fs::perms::group_read);
     },
     true, true},
    {"a target that cannot be looked at",
     [](const fs::path& l, const fs::path& t) {
         two_files(l, t);
         failing::rules() = {{"lstat", "/foto.png", EIO, 0, -1}};
     },
     true, true},
    {"a second name whose target cannot be looked at",
     [](const fs::path& l, const fs::path& t) {
         two_files(l, t);
         failing::rules() = {{"lstat", "/foto.png", EIO, 0, -1}};
     },
     true, true, Leftover::SecondName},
};

// The answer for each case in `dir`, one line each; with `said_fat` the
// folder says it is on FAT.
std::string answers_in(const fs::path& dir, bool said_fat = false) {
    std::string out;
    for (const Case& c : CASES) {
        const fs::path folder = dir / c.what;
        fs::create_directories(folder);
        failing::RulesCleared cleared;
        if (said_fat) {
            failing::fat_under() = dir.native();
        }
        const fs::path leftover = folder / "foto.png.1-1-abcd.tmp";
        c.make(leftover, folder / "foto.png");
        const bool goes = leftover_may_go(
            leftover, c.target_known ? std::optional(folder / "foto.png") : std::nullopt, c.kind);
        failing::rules().clear();
        out += std::string(c.what) + ": " + (goes ? "may go" : "stays") + "\n";
    }
    return out;
}

std::string expected(bool told) {
    std::string out;
    for (const Case& c : CASES) {
        const bool stays = told ? c.stays_where_told : c.stays_where_not_told;
        out += std::string(c.what) + ": " + (stays ? "stays" : "may go") + "\n";
    }
    return out;
}

TEST(SharedStorage, ALeftoverThatMayHoldItsTargetsStorageStays) {
    const fs::path here = made_folder("qui");
    if (tells_places(here)) {
        SCOPED_TRACE("a file system that tells where data lies");
        EXPECT_EQ(answers_in(here), expected(true));
    }
    {
        SCOPED_TRACE("FAT");
        const fs::path fat = made_folder("fat");
        EXPECT_EQ(answers_in(fat, true), expected(false));
    }
    const fs::path memory = made_folder("memoria");
    const std::string by_inodes = on_memory_disk(memory, [&] { return answers_in(memory); });
    if (by_inodes.starts_with("skip: ")) {
        GTEST_SKIP() << "no memory file system can be mounted here: " << by_inodes.substr(6);
    }
    SCOPED_TRACE("a memory file system");
    EXPECT_EQ(by_inodes, expected(true));
}

}  // namespace
}  // namespace pelorin
