// Whether a leftover may go, on the file systems Windows tells apart by
// file ids (NTFS) and on those it does not (FAT32): this program's import
// slots of GetVolumeInformationByHandleW, SetFileInformationByHandle and
// FlushFileBuffers lead to stand-ins that name the file system the test
// chooses and note which file is marked and flushed.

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

extern "C" {
extern void* __imp_SetFileInformationByHandle;
extern void* __imp_FlushFileBuffers;
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// The calls on files, in order: "mark N" or "flush N" with the file's number.
std::vector<std::string> file_calls;

std::string numbered(const char* what, HANDLE h) {
    std::optional<ULONGLONG> number = file_number(h);
    return std::string(what) + " " + (number ? std::to_string(*number) : "?");
}

using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
SetInformation real_set_information;
BOOL WINAPI noted_set_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                  DWORD size) {
    const BOOL done = real_set_information(h, kind, info, size);
    if (done && kind == FileBasicInfo &&
        (static_cast<FILE_BASIC_INFO*>(info)->FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        file_calls.push_back(numbered("mark", h));
    }
    return done;
}

using Flush = BOOL(WINAPI*)(HANDLE);
Flush real_flush;
BOOL WINAPI noted_flush(HANDLE h) {
    file_calls.push_back(numbered("flush", h));
    return real_flush(h);
}

const bool noted = [] {
    redirect(__imp_SetFileInformationByHandle, &noted_set_information, real_set_information);
    redirect(__imp_FlushFileBuffers, &noted_flush, real_flush);
    return true;
}();

// A killed save's leftover, an hour old, beside its target. On FAT none
// goes with the next save's sweep: one holding the target's bytes and time
// may name the target's own clusters, and any other may have once, before
// the target changed. On NTFS the file ids tell them apart, and all go.
TEST(WindowsSharedStorage, NoLeftoverGoesOnFat) {
    ASSERT_TRUE(volume_said);
    struct Case {
        const wchar_t* file_system;
        const char* leftover_bytes;
        bool stays;
        std::chrono::seconds later{0};  // how much later the leftover was written
    };
    const Case cases[] = {
        {L"FAT32", "vecchio", true}, {L"FAT32", "vecchio", true, std::chrono::seconds(2)},
        {L"FAT32", "altro", true},   {L"NTFS", "vecchio", false},
        {L"NTFS", "altro", false},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.file_system).string() + " " + c.leftover_bytes);
        said_volume().file_system = c.file_system;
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

// What the leftover name holds decides first: a folder there frees
// nothing of the target's. On FAT no file there goes, empty or another
// link, held target or not; on NTFS the file ids tell, also of a target
// that another program holds so that no one reads it.
TEST(WindowsSharedStorage, WhatTheNamesHoldDecidesBeforeTheBytes) {
    ASSERT_TRUE(volume_said);
    struct Case {
        const wchar_t* what;
        const wchar_t* file_system;
        bool held;
        bool goes;
    };
    const Case cases[] = {
        {L"cartella", L"FAT32", false, true},      {L"vuoto", L"FAT32", false, false},
        {L"collegamento", L"FAT32", false, false}, {L"stessi", L"FAT32", false, false},
        {L"stessi", L"FAT32", true, false},        {L"vuoto", L"NTFS", false, true},
        {L"collegamento", L"NTFS", false, true},   {L"stessi", L"NTFS", true, true},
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
        EXPECT_EQ(leftover_may_go(leftover, target), c.goes);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
        }
    }
    said_volume().file_system.clear();
}

// A recovery asks whether a temporary name on FAT is its target's file
// under a second entry, as a cut between a rename's two entry writes
// leaves it: one with the target's bytes and time is, and is marked
// read-only with the mark flushed to the disk before the answer; one with
// other bytes is not, and is left as it is.
TEST(WindowsSharedStorage, ATwinOnFatIsMarkedOnTheDisk) {
    ASSERT_TRUE(volume_said && noted);
    said_volume().file_system = L"FAT32";
    for (bool twin : {true, false}) {
        SCOPED_TRACE(twin ? "twin" : "other bytes");
        const fs::path dir = made_wide_folder(L"gemello");
        const fs::path target = dir / L"foto.png";
        const fs::path leftover = dir / L"foto.png.999999991-3-00ab.tmp";
        write_wide_file(target, "immagine");
        write_wide_file(leftover, twin ? "immagine" : "altro");
        // Two entries of one file bear one time.
        const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(target, hour_ago);
        fs::last_write_time(leftover, hour_ago);
        const std::string number = std::to_string(file_number(leftover).value());
        file_calls.clear();
        EXPECT_EQ(holds_targets_storage(leftover, target), twin);
        EXPECT_EQ(kept_apart(leftover), twin);
        const std::vector<std::string> marked = {"mark " + number, "flush " + number};
        EXPECT_EQ(file_calls, twin ? marked : std::vector<std::string>{});
        SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    said_volume().file_system.clear();
}

}  // namespace
}  // namespace pelorin
