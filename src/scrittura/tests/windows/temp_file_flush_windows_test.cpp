// The writer's flushes, moves and copies on Windows, watched: this
// program's import slots of FlushFileBuffers, MoveFileExW and CopyFileW
// lead to stand-ins that note each call (a flush by the file it reaches)
// and pass it on. MOVEFILE_WRITE_THROUGH does not make a move within one
// volume reach the disk: only a flush of the moved file does. The slot of
// GetVolumeInformationByHandleW can name another file system.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/base/tests/windows/import_slots.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/scrittura/temp_file.h"

extern "C" {
extern void* __imp_FlushFileBuffers;
extern void* __imp_MoveFileExW;
extern void* __imp_CopyFileW;
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

std::vector<std::wstring>& calls() {
    static std::vector<std::wstring> log;
    return log;
}

// A file's number as the calls are noted.
template <class Where>
std::wstring file_id(const Where& where) {
    std::optional<ULONGLONG> number = file_number(where);
    return number ? std::to_wstring(*number) : L"?";
}

using Flush = BOOL(WINAPI*)(HANDLE);
using Move = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using Copy = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, BOOL);
Flush real_flush;
Move real_move;
Copy real_copy;

BOOL WINAPI watched_flush(HANDLE h) {
    calls().push_back(L"flush " + file_id(h));
    return real_flush(h);
}

BOOL WINAPI watched_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
    calls().push_back(L"move " + fs::path(from).filename().native() + L" " +
                      fs::path(to).filename().native());
    return real_move(from, to, flags);
}

BOOL WINAPI watched_copy(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists) {
    calls().push_back(L"copy " + fs::path(from).filename().native() + L" " +
                      fs::path(to).filename().native());
    return real_copy(from, to, fail_if_exists);
}

const bool watching = [] {
    redirect(__imp_FlushFileBuffers, &watched_flush, real_flush);
    redirect(__imp_MoveFileExW, &watched_move, real_move);
    redirect(__imp_CopyFileW, &watched_copy, real_copy);
    return true;
}();

size_t index_of(const std::vector<std::wstring>& seen, const std::wstring& call, size_t from = 0) {
    auto at = std::find(seen.begin() + std::min(from, seen.size()), seen.end(), call);
    return static_cast<size_t>(at - seen.begin());
}

// A save replaces the file whole and then flushes it at its new name, the
// same file whose bytes it flushed before the move; one worth nothing after
// a power cut is never flushed.
TEST(WindowsTempFileFlush, ASavedFileIsFlushedAtItsNameAfterTheMove) {
    ASSERT_TRUE(watching);
    const fs::path dir = made_wide_folder(L"salva");
    write_wide_file(dir / L"foto.png", "vecchio");
    calls().clear();
    ASSERT_TRUE(write_file_whole(dir / L"foto.png", "nuovo").ok());
    const std::vector<std::wstring> seen = calls();
    const std::wstring flushed = L"flush " + file_id(dir / L"foto.png");
    const size_t moved =
        std::find_if(seen.begin(), seen.end(),
                     [](const std::wstring& c) {
                         return c.starts_with(L"move ") && c.ends_with(L" foto.png");
                     }) -
        seen.begin();
    ASSERT_LT(moved, seen.size());
    EXPECT_LT(index_of(seen, flushed), moved);
    EXPECT_LT(index_of(seen, flushed, moved), seen.size()) << "no flush after the move";
    EXPECT_LT(index_of(seen, L"flush " + file_id(dir), moved), seen.size())
        << "no flush of the folder after the move";

    EXPECT_EQ(read_wide_file(dir / L"foto.png"), "nuovo");

    calls().clear();
    ASSERT_TRUE(write_file_whole(dir / L"aperto.txt", "ora=1\n", 0666, DiskFlush::No).ok());
    EXPECT_EQ(std::count_if(calls().begin(), calls().end(),
                            [](const std::wstring& c) { return c.starts_with(L"flush "); }),
              0);
}

// The hand-off's second name of an older file is a copy: on the disk
// before any name changes, or putting it back after a power cut could bring
// back zeros; and put back, it is flushed at its name.
TEST(WindowsTempFileFlush, ACopyKeptBesideIsFlushedAndSoIsItsPuttingBack) {
    ASSERT_TRUE(watching);
    const fs::path dir = made_wide_folder(L"ritorno");
    write_wide_file(dir / L"ritorno.txt", "vecchio");
    calls().clear();
    ASSERT_TRUE(keep_beside(dir / L"ritorno.txt", dir / L"ritorno.txt.old").ok());
    std::vector<std::wstring> seen = calls();
    const std::wstring copy_flushed = L"flush " + file_id(dir / L"ritorno.txt.old");
    const size_t copied = index_of(seen, L"copy ritorno.txt ritorno.txt.old");
    ASSERT_LT(copied, seen.size());
    EXPECT_LT(index_of(seen, copy_flushed, copied), seen.size()) << "the copy is not flushed";

    write_wide_file(dir / L"ritorno.txt", "nuovo");
    calls().clear();
    ASSERT_TRUE(rename_over(dir / L"ritorno.txt.old", dir / L"ritorno.txt").ok());
    seen = calls();
    const size_t moved = index_of(seen, L"move ritorno.txt.old ritorno.txt");
    ASSERT_LT(moved, seen.size());
    EXPECT_LT(index_of(seen, copy_flushed, moved), seen.size()) << "not flushed after the move";
    EXPECT_EQ(read_wide_file(dir / L"ritorno.txt"), "vecchio");
}

// Where a folder's new entries are written only with the folder above it
// (FAT, exFAT), a save flushes every folder above its own up to the
// volume's root after the move; elsewhere only its own.
TEST(WindowsTempFileFlush, OnFatTheFoldersAboveAreFlushedUpToTheRoot) {
    ASSERT_TRUE(watching);
    const fs::path dir = made_wide_folder(L"sopra") / L"nuova" / L"cartella";
    fs::create_directories(dir);
    std::vector<fs::path> above;
    for (fs::path at = dir.parent_path(); !at.empty(); at = at.parent_path()) {
        above.push_back(at);
        if (at == at.root_path()) {
            break;
        }
    }
    ASSERT_EQ(above.back(), dir.root_path());
    for (const wchar_t* file_system : {L"FAT32", L"exFAT", L"NTFS"}) {
        SCOPED_TRACE(fs::path(file_system).string());
        const bool fat = file_system != std::wstring(L"NTFS");
        said_volume().file_system = file_system;
        calls().clear();
        Result<Done> saved = write_file_whole(dir / L"foto.png", "nuovo");
        said_volume().file_system.clear();
        ASSERT_TRUE(saved.ok()) << saved.error();
        const std::vector<std::wstring> seen = calls();
        const size_t moved =
            std::find_if(seen.begin(), seen.end(),
                         [](const std::wstring& c) { return c.starts_with(L"move "); }) -
            seen.begin();
        ASSERT_LT(moved, seen.size());
        EXPECT_LT(index_of(seen, L"flush " + file_id(dir), moved), seen.size());
        for (const fs::path& folder : above) {
            EXPECT_EQ(index_of(seen, L"flush " + file_id(folder), moved) < seen.size(), fat)
                << folder.string();
        }
    }
}

}  // namespace
}  // namespace pelorin
