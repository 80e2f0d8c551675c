/*
 * Checks on Windows that a small-file read returns bytes only for a regular file within the size
 * cap, and that stale temp-file cleanup removes only the leftovers it should. Each test builds its
 * own scratch folder under the system temp folder, named with this process's id, and writes its
 * fixtures there before calling the code under test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/base/process_alive.h"
#include "src/base/small_file.h"
#include "src/base/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using Status = SmallFile::Status;

fs::path scratch(const char* name) {
    fs::path dir =
        fs::temp_directory_path() / ("pelorin_win_" + std::to_string(GetCurrentProcessId())) / name;
    // Clearing first means leftovers from an earlier run that had the same process id cannot
    // change what a test sees.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(SmallFileWindows, OnlyFilesOnDiskWithinTheCapAreRead) {
    fs::path dir = scratch("small");
    write_text(dir / L"testo \u00e8.txt", "chiave=valore\n");
    // At 101 bytes this is one over the cap of 100 passed below, so it must come back TooLarge
    // with no bytes.
    write_text(dir / "grande.txt", std::string(101, 'x'));
    fs::create_directories(dir / "cartella.txt");
    struct Case {
        fs::path path;
        Status status;
        std::string bytes;
    };
    // The accented name checks that a wide path reaches the file. NUL exists but, like the folder,
    // is not a regular file.
    const std::vector<Case> cases = {
        {dir / L"testo \u00e8.txt", Status::Read, "chiave=valore\n"},
        {dir / "grande.txt", Status::TooLarge, ""},
        {dir / "cartella.txt", Status::NotRegular, ""},
        {L"\\\\.\\NUL", Status::NotRegular, ""},
        {dir / "manca.txt", Status::Missing, ""},
    };
    for (const Case& c : cases) {
        SmallFile got = read_small_file(c.path, 100);
        EXPECT_EQ(got.status, c.status) << c.path.string();
        EXPECT_EQ(got.bytes, c.bytes) << c.path.string();
    }
}

TEST(SmallFileWindows, OnlyLeftoversOfEndedProcessesGo) {
    EXPECT_TRUE(process_running(static_cast<long>(GetCurrentProcessId())));
    const long no_such = 99999996;  // ids are multiples of 4
    // The made-up id must not be running, or the dead writer's leftover below would be kept for a
    // reason other than age.
    EXPECT_FALSE(process_running(no_such));
    fs::path dir = scratch("stale");
    std::string mine = "foto.png." + std::to_string(GetCurrentProcessId()) + "-1-0000.tmp";
    std::string dead = "foto.png." + std::to_string(no_such) + "-1-0000.tmp";
    // Just written: maybe a writer this process cannot see.
    std::string fresh = "foto.png." + std::to_string(no_such) + "-2-0000.tmp";
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : {mine, dead, fresh}) {
        write_text(dir / name, "x");
        // Only mine and dead are backdated an hour; fresh keeps its current time, so its age is
        // what protects it despite its dead id.
        if (name != fresh) {
            fs::last_write_time(dir / name, hour_ago);
        }
    }
    // Expected results: this process's file stays because its writer runs, the dead writer's old
    // file goes, and the fresh one stays.
    remove_stale_temp_files(dir, std::string("foto.png"));
    EXPECT_TRUE(fs::exists(dir / mine));
    EXPECT_FALSE(fs::exists(dir / dead));
    EXPECT_TRUE(fs::exists(dir / fresh));
}

}  // namespace
}  // namespace pelorin
