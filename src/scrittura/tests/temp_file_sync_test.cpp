// The writer's flushes and renames, watched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/base/tests/scratch.h"
#include "src/base/tests/watched_calls.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using watched::calls;

const auto* const scratch = register_scratch(false);

// A power cut right after the save must find the new file whole at its
// name: its bytes reach the disk before the rename, so that the name never
// leads to a file not yet written, and after it the file at its new name
// (on FAT only that writes the new entry), then the folder (which drops the
// temporary name's).
TEST(TempFileSync, FileFlushedBeforeTheRenameThenAtItsNameThenTheFolder) {
    fs::path dir = fs::canonical(made_folder("sync"));
    write_file(dir / "foto.png", "vecchio");
    calls().clear();
    ASSERT_TRUE(write_file_whole(dir / "foto.png", "nuovo").ok());
    std::vector<std::string> seen;
    for (const std::string& call : calls()) {
        if (call.find(dir.native()) != std::string::npos) {
            seen.push_back(call);
        }
    }
    ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(seen);
    std::string rename_call = seen[1];
    ASSERT_EQ(rename_call.rfind("rename ", 0), 0u) << rename_call;
    std::string temp = rename_call.substr(7, rename_call.find(' ', 7) - 7);
    EXPECT_EQ(seen[0], "fsync " + temp);
    EXPECT_EQ(rename_call, "rename " + temp + " " + (dir / "foto.png").native());
    EXPECT_EQ(seen[2], "fsync " + (dir / "foto.png").native());
    EXPECT_EQ(seen[3], "fsync " + dir.native());
}

// On FAT a folder made since the stick was plugged in is written only with
// the folder above it: after the folder, every folder up to the volume's
// root is flushed, nearest first. (Here the volume's root is the system's.)
TEST(TempFileSync, OnFatTheFoldersAboveAreFlushedUpToTheVolumesRoot) {
    const fs::path dir = fs::canonical(made_folder("fat"));
    fs::create_directories(dir / "a" / "b");
    watched::fat_under() = dir.native();
    calls().clear();
    Result<Done> written = write_file_whole(dir / "a" / "b" / "foto.png", "nuovo");
    watched::fat_under().clear();
    ASSERT_TRUE(written.ok()) << written.error();
    std::vector<std::string> flushed;
    for (const std::string& call : calls()) {
        if (call.starts_with("fsync ")) {
            flushed.push_back(call.substr(6));
        }
    }
    std::vector<std::string> want = {(dir / "a" / "b" / "foto.png").native()};
    for (fs::path up = dir / "a" / "b";; up = up.parent_path()) {
        want.push_back(up.native());
        if (up == up.root_path()) {
            break;
        }
    }
    ASSERT_GE(flushed.size(), 1u);
    flushed.erase(flushed.begin());  // the temporary file, before the rename
    EXPECT_EQ(flushed, want);
}

// A file whose loss in a power cut does no harm skips both flushes, which
// wait for whatever else the system has to write; it is still renamed whole.
TEST(TempFileSync, AWriteWithoutFlushOnlyRenames) {
    fs::path dir = fs::canonical(made_folder("no_sync"));
    calls().clear();
    ASSERT_TRUE(write_file_whole(dir / "aperto.txt", "ora=1\n", 0666, DiskFlush::No).ok());
    ASSERT_EQ(calls().size(), 1u) << ::testing::PrintToString(calls());
    EXPECT_EQ(calls()[0].rfind("rename " + dir.native() + "/aperto.txt.", 0), 0u) << calls()[0];
    EXPECT_EQ(read_file(dir / "aperto.txt"), "ora=1\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"aperto.txt"});
}

}  // namespace
}  // namespace pelorin
