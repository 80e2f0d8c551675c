/*
 * Builds one folder of files, links, a directory, a FIFO and missing paths, then reads each with
 * read_small_file under a 100-byte cap and checks its status and bytes against the table.
 */
#include "src/scrittura/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using Status = SmallFile::Status;

const auto* const scratch = register_scratch(false);

TEST(SmallFile, OnlyRegularFilesWithinTheCapAreRead) {
    fs::path dir = made_folder("small");
    write_file(dir / "testo.txt", "chiave=valore\n");
    write_file(dir / "vuoto.txt", "");
    // 101 bytes is one past the cap of 100 used below, so this file must come back TooLarge, while
    // the 100-byte file is read whole.
    write_file(dir / "grande.txt", std::string(101, 'x'));
    write_file(dir / "giusto.txt", std::string(100, 'x'));
    fs::create_symlink(dir / "testo.txt", dir / "link.txt");
    // A link is followed: to a regular file it yields that file's bytes, to a device NotRegular.
    fs::create_symlink("/dev/zero", dir / "zero.txt");
    fs::create_directories(dir / "cartella.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    struct Case {
        const char* name;
        Status status;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"testo.txt", Status::Read, "chiave=valore\n"},
        {"vuoto.txt", Status::Read, ""},
        {"link.txt", Status::Read, "chiave=valore\n"},
        {"giusto.txt", Status::Read, std::string(100, 'x')},
        {"grande.txt", Status::TooLarge, ""},
        {"zero.txt", Status::NotRegular, ""},
        {"cartella.txt", Status::NotRegular, ""},
        {"fifo.txt", Status::NotRegular, ""},
        {"manca.txt", Status::Missing, ""},
        {"manca/dentro.txt", Status::Missing, ""},
    };
    for (const Case& c : cases) {
        SmallFile got = read_small_file(dir / c.name, 100);
        EXPECT_EQ(got.status, c.status) << c.name;
        // Every status other than Read is expected to carry empty bytes.
        EXPECT_EQ(got.bytes, c.bytes) << c.name;
    }
}

}  // namespace
}  // namespace pelorin
