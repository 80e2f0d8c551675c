#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "src/base/path_text.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

TEST(WindowsTempFile, ReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    fs::path dir = made_wide_folder(L"intero \U0001F600");
    write_wide_file(dir / L"a.txt", "vecchio");
    ASSERT_TRUE(write_file_whole(dir / L"a.txt", "nuovo").ok());
    EXPECT_EQ(read_wide_file(dir / L"a.txt"), "nuovo");
    ASSERT_TRUE(write_file_whole(dir / L"b.txt", "nuovo anche lui").ok());
    EXPECT_EQ(wide_names_in(dir), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
}

// Names where older writers put their temporary file, and a link there:
// none is followed, opened, changed or removed.
TEST(WindowsTempFile, NeverFollowsOrOpensWhatLiesAtAnotherName) {
    fs::path dir = made_wide_folder(L"piantati");
    write_wide_file(dir / L"altro.txt", "da non toccare");
    write_wide_file(dir / L"foto.png.tmp", "nemmeno questo");
    // A link where the system lets us make one (wine lists it only at times).
    CreateSymbolicLinkW((dir / L"foto.tmp").c_str(), (dir / L"altro.txt").c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    std::vector<std::wstring> expected = wide_names_in(dir);
    expected.push_back(L"foto.png");
    ASSERT_TRUE(write_file_whole(dir / L"foto.png", "immagine").ok());
    EXPECT_EQ(read_wide_file(dir / L"foto.png"), "immagine");
    EXPECT_EQ(read_wide_file(dir / L"altro.txt"), "da non toccare");
    EXPECT_EQ(read_wide_file(dir / L"foto.png.tmp"), "nemmeno questo");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(wide_names_in(dir), expected);
}

TEST(WindowsTempFile, EachWriteTakesANewNameBesideTheTarget) {
    fs::path dir = made_wide_folder(L"propri");
    Result<fs::path> a = write_temp_file(dir / L"x.txt", "a");
    Result<fs::path> b = write_temp_file(dir / L"x.txt", "b");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value(), b.value());
    EXPECT_EQ(a.value().parent_path(), dir);
    EXPECT_EQ(a.value().extension().native(), L".tmp");
    EXPECT_EQ(read_wide_file(a.value()), "a");
    discard_temp_file(a.value());
    discard_temp_file(b.value());
    EXPECT_TRUE(fs::is_empty(dir));
}

// What a killed run of the same target left is cleared; a live run's file,
// another target's, a name that only looks alike and a file written in the
// last minutes stay. A name as long as the system allows still gets its
// temporary file.
TEST(WindowsTempFile, LeftoversOfDeadRunsGoAndLongNamesFit) {
    fs::path dir = made_wide_folder(L"avanzi \u00e8");
    const std::wstring live =
        L"foto.png." + std::to_wstring(GetCurrentProcessId()) + L"-0-0000.tmp";
    write_wide_file(dir / L"foto.png.999999991-3-00ab.tmp", "morto");
    write_wide_file(dir / live, "vivo");
    write_wide_file(dir / L"altra.png.999999991-3-00ab.tmp", "altro");
    write_wide_file(dir / L"foto.png.nonmio.tmp", "simile");
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : fs::directory_iterator(dir)) {
        fs::last_write_time(e.path(), hour_ago);
    }
    write_wide_file(dir / L"foto.png.999999991-4-00ab.tmp", "appena scritto");
    ASSERT_TRUE(write_file_whole(dir / L"foto.png", "immagine").ok());
    EXPECT_EQ(wide_names_in(dir), (std::vector<std::wstring>{
                                      L"altra.png.999999991-3-00ab.tmp", L"foto.png", live,
                                      L"foto.png.999999991-4-00ab.tmp", L"foto.png.nonmio.tmp"}));

    // (Wine keeps names as UTF-8 bytes on the host: plain letters fit both.)
    const std::wstring longest = std::wstring(251, L'a') + L".png";
    ASSERT_TRUE(write_file_whole(dir / longest, "lungo").ok());
    EXPECT_EQ(read_wide_file(dir / longest), "lungo");
}

TEST(WindowsTempFile, AFailureLeavesTheOldFileAndNoLitter) {
    fs::path dir = made_wide_folder(L"fallimenti");

    // A read-only target is refused, in words that say why.
    write_wide_file(dir / L"protetto.txt", "vecchio");
    ASSERT_TRUE(SetFileAttributesW((dir / L"protetto.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Result<Done> read_only = write_file_whole(dir / L"protetto.txt", "nuovo");
    ASSERT_FALSE(read_only.ok());
    EXPECT_EQ(read_only.error(), "il file è di sola lettura");
    EXPECT_EQ(read_wide_file(dir / L"protetto.txt"), "vecchio");

    // The same when it turns read-only between the write and the move.
    write_wide_file(dir / L"poi.txt", "vecchio");
    Result<fs::path> temp = write_temp_file(dir / L"poi.txt", "nuovo");
    ASSERT_TRUE(temp.ok());
    ASSERT_TRUE(SetFileAttributesW((dir / L"poi.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    Result<Done> moved = move_temp_over(temp.value(), dir / L"poi.txt");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), "il file è di sola lettura");
    EXPECT_EQ(read_wide_file(dir / L"poi.txt"), "vecchio");

    // A folder in the target's place cannot be replaced.
    fs::create_directories(dir / L"cartella");
    write_wide_file(dir / L"cartella" / L"dentro.txt", "x");
    Result<Done> over_folder = write_file_whole(dir / L"cartella", "y");
    EXPECT_FALSE(over_folder.ok());
    EXPECT_FALSE(over_folder.error().empty());

    // No folder to write in.
    Result<Done> no_folder = write_file_whole(dir / L"manca" / L"a.txt", "y");
    EXPECT_FALSE(no_folder.ok());
    EXPECT_FALSE(no_folder.error().empty());

    EXPECT_EQ(wide_names_in(dir),
              (std::vector<std::wstring>{L"cartella", L"poi.txt", L"protetto.txt"}));
    EXPECT_EQ(wide_names_in(dir / L"cartella"), std::vector<std::wstring>{L"dentro.txt"});
    for (const wchar_t* name : {L"protetto.txt", L"poi.txt"}) {
        SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// An older file kept under a second name is there byte for byte however
// its first name changes, and the second name never replaces anything.
// However old, a write's clean-up never takes it for a leftover.
TEST(WindowsTempFile, AKeptOlderFileStaysWhateverItsNameBecomes) {
    fs::path dir = made_wide_folder(L"da parte \u00e8");
    write_wide_file(dir / L"ritorno.txt", "vecchio");
    const fs::path kept = dir / L"ritorno.txt.999999991-3-00ab.old";
    ASSERT_TRUE(keep_beside(dir / L"ritorno.txt", kept).ok());
    write_wide_file(dir / L"nuovo.txt", "nuovo");
    ASSERT_TRUE(rename_over(dir / L"nuovo.txt", dir / L"ritorno.txt").ok());
    EXPECT_EQ(read_wide_file(dir / L"ritorno.txt"), "nuovo");
    EXPECT_EQ(read_wide_file(kept), "vecchio");
    EXPECT_FALSE(keep_beside(dir / L"ritorno.txt", kept).ok());
    EXPECT_EQ(read_wide_file(kept), "vecchio");

    fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(write_file_whole(dir / L"ritorno.txt", "ancora").ok());
    EXPECT_EQ(read_wide_file(kept), "vecchio");
    ASSERT_TRUE(rename_over(kept, dir / L"ritorno.txt").ok());
    EXPECT_EQ(read_wide_file(dir / L"ritorno.txt"), "vecchio");
    EXPECT_EQ(wide_names_in(dir), (std::vector<std::wstring>{L"ritorno.txt"}));
    ASSERT_TRUE(remove_name(dir / L"ritorno.txt").ok());
    ASSERT_TRUE(remove_name(dir / L"ritorno.txt").ok());
    EXPECT_EQ(name_taken(dir / L"ritorno.txt").value(), false);
}

// A scanner or a backup that opens the target without letting it be
// replaced holds it for a moment: the save waits for it to let go.
TEST(WindowsTempFile, AFileHeldForAMomentIsReplacedOnceLetGo) {
    fs::path dir = made_wide_folder(L"tenuto");
    write_wide_file(dir / L"foto.png", "vecchio");
    HANDLE held = CreateFileW((dir / L"foto.png").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread scanner([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CloseHandle(held);
    });
    Result<Done> saved = write_file_whole(dir / L"foto.png", "nuovo");
    scanner.join();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_wide_file(dir / L"foto.png"), "nuovo");
    EXPECT_EQ(wide_names_in(dir), std::vector<std::wstring>{L"foto.png"});
}

}  // namespace
}  // namespace pelorin
