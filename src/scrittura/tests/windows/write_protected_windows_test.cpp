// A disk that takes no writes (a locked SD card) is named as such, never
// taken for a read-only file: this program's import slots of CreateFileW,
// MoveFileExW and CreateDirectoryW lead to stand-ins that answer
// ERROR_WRITE_PROTECT to a write, create or move in a chosen folder, and
// GetVolumeInformationByHandleW's to one that can say its volume is
// read-only.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "src/base/tests/windows/import_slots.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/scrittura/new_folders.h"
#include "src/scrittura/temp_file.h"

extern "C" {
extern void* __imp_CreateFileW;
extern void* __imp_MoveFileExW;
extern void* __imp_CreateDirectoryW;
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// Which calls refuse, and where.
enum Refused : unsigned { CREATE = 1, MOVE = 2, MAKE_FOLDER = 4, READ_ONLY_VOLUME = 8 };
unsigned refused = 0;
std::wstring protected_folder;  // empty: nowhere

bool inside(LPCWSTR path) {
    return !protected_folder.empty() && path != nullptr &&
           std::wstring_view(path).starts_with(protected_folder);
}

using Create = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using Move = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using MakeFolder = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
Create real_create;
Move real_move;
MakeFolder real_make_folder;

HANDLE WINAPI refusing_create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE model) {
    const DWORD writes = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
    if ((refused & CREATE) && inside(path) &&
        ((access & writes) != 0 || disposition != OPEN_EXISTING)) {
        SetLastError(ERROR_WRITE_PROTECT);
        return INVALID_HANDLE_VALUE;
    }
    return real_create(path, access, share, sa, disposition, flags, model);
}

BOOL WINAPI refusing_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if ((refused & MOVE) && (inside(from) || inside(to))) {
        SetLastError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    return real_move(from, to, flags);
}

BOOL WINAPI refusing_make_folder(LPCWSTR path, LPSECURITY_ATTRIBUTES sa) {
    if ((refused & MAKE_FOLDER) && inside(path)) {
        SetLastError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    return real_make_folder(path, sa);
}

const bool redirected = [] {
    redirect(__imp_CreateFileW, &refusing_create, real_create);
    redirect(__imp_MoveFileExW, &refusing_move, real_move);
    redirect(__imp_CreateDirectoryW, &refusing_make_folder, real_make_folder);
    return true;
}();

// Each way a write meets the locked disk says «il disco è di sola lettura»,
// and what was there stays as it was.
TEST(WindowsWriteProtected, ALockedDiskIsNamedNotTheFile) {
    ASSERT_TRUE(redirected);
    struct Case {
        const wchar_t* what;
        unsigned refused;
        std::function<Result<Done>(const fs::path& dir)> write;
    };
    const std::vector<Case> cases = {
        {L"sopra", CREATE | MOVE,
         [](const fs::path& dir) { return write_file_whole(dir / L"foto.png", "nuovo"); }},
        {L"nuovo", CREATE | MOVE,
         [](const fs::path& dir) { return write_file_whole(dir / L"altra.png", "nuovo"); }},
        {L"spostamento", MOVE,
         [](const fs::path& dir) { return write_file_whole(dir / L"foto.png", "nuovo"); }},
        {L"rinomina", MOVE,
         [](const fs::path& dir) -> Result<Done> {
             Result<Renamed> renamed = rename_over(dir / L"secondo.png", dir / L"foto.png");
             return renamed ? Result<Done>(Done{}) : Result<Done>::failure(renamed.error());
         }},
        {L"cartelle", MAKE_FOLDER,
         [](const fs::path& dir) { return make_folders(dir / L"nuova" / L"sotto"); }},
        // A file system that shows every file of a locked disk read-only.
        {L"attributo", READ_ONLY_VOLUME,
         [](const fs::path& dir) {
             SetFileAttributesW((dir / L"foto.png").c_str(), FILE_ATTRIBUTE_READONLY);
             return write_file_whole(dir / L"foto.png", "nuovo");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.what).string());
        const fs::path dir = made_wide_folder(c.what);
        write_wide_file(dir / L"foto.png", "vecchio");
        write_wide_file(dir / L"secondo.png", "secondo");
        refused = c.refused;
        said_volume().read_only = (c.refused & READ_ONLY_VOLUME) != 0;
        protected_folder = dir.native();
        Result<Done> written = c.write(dir);
        protected_folder.clear();
        said_volume().read_only = false;
        SetFileAttributesW((dir / L"foto.png").c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_FALSE(written.ok());
        EXPECT_EQ(written ? std::string() : written.error(), "il disco è di sola lettura");
        EXPECT_EQ(read_wide_file(dir / L"foto.png"), "vecchio");
        EXPECT_EQ(wide_names_in(dir), (std::vector<std::wstring>{L"foto.png", L"secondo.png"}));
    }
}

}  // namespace
}  // namespace pelorin
