/*
 * Tests for the writers in temp_file.h. write_file_whole must replace a target as a whole and
 * leave no temporary file behind, whether it succeeds or fails. Each write_temp_file call must
 * take its own fresh name in the target's folder, and discard_temp_file must remove it. All
 * folders come from made_folder, so they live under this process's scratch root.
 */
#include "src/base/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/base/tests/file_size_limit.h"
#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// No own configuration folder: these writers write only where a test points them, and the
// environment removes the scratch root when the process ends.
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
    // If the writer opened foto.png.tmp by name, it would write through this link into altro.txt;
    // the test checks that altro.txt is unchanged and the link is still there.
    fs::create_symlink(dir / "altro.txt", dir / "foto.png.tmp");
    // A fifo at the other old temporary name: an open without O_NONBLOCK would wait there for a
    // reader, so the write finishing at all shows it was not opened.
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
    // Same target twice: each call must pick a distinct name in the target's own folder rather
    // than reusing one derived only from the target.
    Result<fs::path> b = write_temp_file(dir / "x.txt", "b");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(a.value().parent_path(), dir);
    EXPECT_EQ(read_file(a.value()), "a");
    discard_temp_file(a.value());
    discard_temp_file(b.value());
    // An empty folder shows that discarding left nothing else, not even the target name.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(TempFile, AFailedWriteOrRenameLeavesTheOldFileAndNoLitter) {
    fs::path dir = made_folder("fail");
    write_file(dir / "a.txt", "vecchio");
    {
        // The limit lasts only for this block, so the reads and listing after it run without it; a
        // 100-byte write is expected to fail under it.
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
    // The listing shows that the temporary file written before the failed rename was removed.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.txt", "cartella"}));

    // A missing parent folder must fail with a message, not an empty error.
    Result<Done> no_folder = write_file_whole(dir / "manca" / "a.txt", "y");
    EXPECT_FALSE(no_folder.ok());
    EXPECT_FALSE(no_folder.error().empty());
}

}  // namespace
}  // namespace pelorin
