/*
 * Windows checks of read_small_file and remove_stale_temp_files, each test in its own emptied
 * folder under the temp directory, named by this process's id. The first sorts paths by what lies
 * on disk and by a byte cap. The second holds a file open on another thread to show that a waiting
 * read outlasts the hold while a plain one fails. The third backdates temporary names to show that
 * only one whose process is not running, and which is not fresh, is removed.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/base/path_text.h"
#include "src/base/process_alive.h"
#include "src/scrittura/small_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using Status = SmallFile::Status;

fs::path scratch(const wchar_t* name) {
    fs::path dir = fs::temp_directory_path() /
                   (L"pelorin_win_" + std::to_wstring(GetCurrentProcessId())) / name;
    // Emptied first so files left by an earlier run with the same process id cannot change the
    // outcome.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(SmallFileWindows, OnlyFilesOnDiskWithinTheCapAreRead) {
    fs::path dir = scratch(L"small");
    write_text(dir / L"testo \u00e8.txt", "chiave=valore\n");
    // 101 bytes, one past the cap of 100 that the loop below passes to read_small_file, so it is
    // refused as too large.
    write_text(dir / L"grande.txt", std::string(101, 'x'));
    fs::create_directories(dir / L"cartella.txt");
    struct Case {
        fs::path path;
        Status status;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {dir / L"testo \u00e8.txt", Status::Read, "chiave=valore\n"},
        {dir / L"grande.txt", Status::TooLarge, ""},
        {dir / L"cartella.txt", Status::NotRegular, ""},
        {L"\\\\.\\NUL", Status::NotRegular, ""},
        {dir / L"manca.txt", Status::Missing, ""},
    };
    for (const Case& c : cases) {
        SmallFile got = read_small_file(c.path, 100);
        EXPECT_EQ(got.status, c.status) << c.path.string();
        EXPECT_EQ(got.bytes, c.bytes) << c.path.string();
    }
}

// A file another program holds for a moment, letting no one else read it
// (a scanner, a backup), is read once let go when the reader may wait, as a
// move waits for it; a check every second never waits.
TEST(SmallFileWindows, AFileHeldForAMomentIsReadOnceLetGo) {
    fs::path dir = scratch(L"held");
    write_text(dir / L"diario", "sostituzione 1\n");
    // Opened without FILE_SHARE_READ, so any other read of the file fails until the thread closes
    // this handle about 100 ms later.
    HANDLE held =
        CreateFileW((dir / L"diario").c_str(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread backup([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CloseHandle(held);
    });
    // Without the wait flag the read does not wait, so it fails while the handle is still held.
    EXPECT_EQ(read_small_file(dir / L"diario").status, Status::Failed);
    // With HeldFile::Wait the read returns only after the backup thread has closed the handle.
    SmallFile got = read_small_file(dir / L"diario", SMALL_FILE_CAP, HeldFile::Wait);
    backup.join();
    EXPECT_EQ(got.status, Status::Read);
    EXPECT_EQ(got.bytes, "sostituzione 1\n");
}

TEST(SmallFileWindows, OnlyLeftoversOfEndedProcessesGo) {
    EXPECT_TRUE(process_running(static_cast<long>(GetCurrentProcessId())));
    const long no_such = 99999996;  // ids are multiples of 4
    EXPECT_FALSE(process_running(no_such));
    fs::path dir = scratch(L"stale");
    std::string mine = "foto.png." + std::to_string(GetCurrentProcessId()) + "-1-0000.tmp";
    std::string dead = "foto.png." + std::to_string(no_such) + "-1-0000.tmp";
    // Just written: maybe a writer this process cannot see.
    std::string fresh = "foto.png." + std::to_string(no_such) + "-2-0000.tmp";
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : {mine, dead, fresh}) {
        write_text(dir / path_from_text(name), "x");
        // Only mine and dead are backdated; fresh keeps its current time, so its age alone keeps
        // it.
        if (name != fresh) {
            fs::last_write_time(dir / path_from_text(name), hour_ago);
        }
    }
    remove_stale_temp_files(dir, std::string("foto.png"));
    // As old as dead, but its process is running, so it stays.
    EXPECT_TRUE(fs::exists(dir / path_from_text(mine)));
    EXPECT_FALSE(fs::exists(dir / path_from_text(dead)));
    EXPECT_TRUE(fs::exists(dir / path_from_text(fresh)));
}

}  // namespace
}  // namespace pelorin
