// Something may appear at the temporary name after the writer has chosen it
// and before it opens it (another process, or another user of a shared
// folder racing it). This program's own open() puts it there at exactly
// that moment, then passes the call on to the C library's.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "src/base/tests/scratch.h"
#include "src/scrittura/temp_file.h"

namespace {

namespace fs = std::filesystem;

enum class Plant { Nothing, HardLink, SymbolicLink };

// The next temporary file opened in `plant_folder` first finds `plant_kind`
// leading to `plant_victim`.
Plant plant_kind = Plant::Nothing;
fs::path plant_folder;
fs::path plant_victim;

void plant_before_open(const char* path) {
    fs::path p(path);
    if (plant_kind == Plant::Nothing || p.parent_path() != plant_folder ||
        p.extension() != ".tmp") {
        return;
    }
    if (plant_kind == Plant::HardLink) {
        ::link(plant_victim.c_str(), path);
    } else {
        ::symlink(plant_victim.c_str(), path);
    }
    plant_kind = Plant::Nothing;
}

int pass_on(const char* symbol, const char* path, int flags, va_list args) {
    using Fn = int (*)(const char*, int, ...);
    Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, symbol));
    plant_before_open(path);
    if (flags & (O_CREAT | O_TMPFILE)) {
        return real(path, flags, va_arg(args, mode_t));
    }
    return real(path, flags);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = pass_on("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = pass_on("open64", path, flags, args);
    va_end(args);
    return fd;
}

namespace pelorin {
namespace {

using namespace test_support;

const auto* const scratch = register_scratch(false);

// Whatever lies at the name is left as it is, and what it leads to is never
// written, truncated or given the target's permissions: the writer takes
// another name.
TEST(TempFileExclusive, WhatAppearsAtTheTemporaryNameIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        Plant plant;
    };
    const std::vector<Case> cases = {
        {"hard link", Plant::HardLink},
        {"symbolic link", Plant::SymbolicLink},
    };
    for (const Case& c : cases) {
        fs::path dir = made_folder("planted");
        write_file(dir / "altro.txt", "da non toccare");
        write_file(dir / "foto.png", "vecchio");
        ::chmod((dir / "foto.png").c_str(), 0666);
        ::chmod((dir / "altro.txt").c_str(), 0600);
        plant_folder = dir;
        plant_victim = dir / "altro.txt";
        plant_kind = c.plant;

        Result<Done> done = write_file_whole(dir / "foto.png", "nuovo");
        ASSERT_TRUE(done.ok()) << c.what << ": " << done.error();
        EXPECT_EQ(plant_kind, Plant::Nothing) << c.what << ": nothing was planted";
        EXPECT_EQ(read_file(dir / "foto.png"), "nuovo") << c.what;
        EXPECT_EQ(read_file(dir / "altro.txt"), "da non toccare") << c.what;
        EXPECT_EQ(fs::status(dir / "altro.txt").permissions(), fs::perms(0600)) << c.what;
        EXPECT_EQ(fs::hard_link_count(dir / "foto.png"), 1u) << c.what;
        std::vector<std::string> names = names_in(dir);
        EXPECT_EQ(names.size(), 3u) << c.what;  // the planted name stays
    }
}

}  // namespace
}  // namespace pelorin
