// Whether a leftover may go without freeing what its target uses, on the
// file systems Windows tells apart by file ids (NTFS) and on those it does
// not (FAT32): this program's import slot of GetVolumeInformationByHandleW
// leads to a stand-in that names the file system the test chooses.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "src/base/tests/windows/import_slots.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/scrittura/shared_storage.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// A killed save's leftover, an hour old, beside its target: on FAT one
// holding the target's bytes and time may name the target's own clusters,
// and stays through the next save's sweep; one with other bytes, or written
// at another time (a copy), goes. On NTFS the file ids tell them apart, and
// all go.
TEST(WindowsSharedStorage, ALeftoverWithTheTargetsBytesStaysOnlyOnFat) {
    ASSERT_TRUE(volume_said);
    struct Case {
        const wchar_t* file_system;
        const char* leftover_bytes;
        bool stays;
        std::chrono::seconds later{0};  // how much later the leftover was written
    };
    const Case cases[] = {
        {L"FAT32", "vecchio", true}, {L"FAT32", "vecchio", false, std::chrono::seconds(2)},
        {L"FAT32", "altro", false},  {L"NTFS", "vecchio", false},
        {L"NTFS", "altro", false},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.file_system).string() + " " + c.leftover_bytes);
        said_volume().file_system = c.file_system;
        // One each: a leftover kept apart is read-only, and stays.
        const fs::path dir = made_wide_folder(L"avanzo" + std::to_wstring(++folder));
        const fs::path leftover = dir / L"foto.png.999999991-3-00ab.tmp";
        write_wide_file(dir / L"foto.png", "vecchio");
        write_wide_file(leftover, c.leftover_bytes);
        const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(dir / L"foto.png", hour_ago);
        fs::last_write_time(leftover, hour_ago + c.later);
        Result<Done> saved = write_file_whole(dir / L"foto.png", "nuovo");
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(read_wide_file(dir / L"foto.png"), "nuovo");
        EXPECT_EQ(fs::exists(leftover), c.stays);
    }
    said_volume().file_system.clear();
}

// What the leftover name holds decides before any bytes are read: nothing
// of the target's is freed by removing a folder, an empty file or another
// link to the target's own file. On NTFS a target that another program
// holds so that no one reads it is still told from the leftover; on FAT,
// where only its bytes could tell, the leftover stays.
TEST(WindowsSharedStorage, WhatTheNamesHoldDecidesBeforeTheBytes) {
    ASSERT_TRUE(volume_said);
    struct Case {
        const wchar_t* what;
        const wchar_t* file_system;
        bool held;
        bool may_free;
    };
    const Case cases[] = {
        {L"cartella", L"FAT32", false, false},     {L"vuoto", L"FAT32", false, false},
        {L"collegamento", L"FAT32", false, false}, {L"stessi", L"FAT32", false, true},
        {L"stessi", L"FAT32", true, true},         {L"stessi", L"NTFS", true, false},
    };
    for (const Case& c : cases) {
        const std::wstring trace =
            std::wstring(c.what) + L" " + c.file_system + (c.held ? L" tenuto" : L"");
        SCOPED_TRACE(fs::path(trace).string());
        said_volume().file_system = c.file_system;
        const fs::path dir = made_wide_folder(L"nomi");
        const fs::path target = dir / L"foto.png";
        const fs::path leftover = dir / L"foto.png.999999991-3-00ab.tmp";
        write_wide_file(target, "vecchio");
        const std::wstring what = c.what;
        if (what == L"cartella") {
            fs::create_directories(leftover);
        } else if (what == L"vuoto") {
            write_wide_file(leftover, "");
        } else if (what == L"collegamento") {
            ASSERT_TRUE(CreateHardLinkW(leftover.c_str(), target.c_str(), nullptr));
        } else {
            write_wide_file(leftover, "vecchio");
            const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
            fs::last_write_time(target, hour_ago);
            fs::last_write_time(leftover, hour_ago);
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.held) {
            held = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(removal_may_free(leftover, target), c.may_free);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }
    }
    said_volume().file_system.clear();
}

}  // namespace
}  // namespace pelorin
