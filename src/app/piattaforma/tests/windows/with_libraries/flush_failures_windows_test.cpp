// A flush that fails after a name changed (a stick pulled, a network folder
// dropped) is a failure: this program's import slot of FlushFileBuffers
// leads to a stand-in that fails once, with ERROR_IO_DEVICE, for a handle
// reaching the file or folder found at a chosen path at that moment.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/app/piattaforma/handoff.h"
#include "src/base/tests/windows/import_slots.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/formati/formati.h"

extern "C" {
extern void* __imp_FlushFileBuffers;
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

using Flush = BOOL(WINAPI*)(HANDLE);
Flush real_flush;
std::optional<fs::path> failing_at;  // once, then none

BOOL WINAPI failing_flush(HANDLE h) {
    if (failing_at) {
        std::optional<ULONGLONG> there = file_number(*failing_at);
        if (there && there == file_number(h)) {
            failing_at.reset();
            SetLastError(ERROR_IO_DEVICE);
            return FALSE;
        }
    }
    return real_flush(h);
}

const bool redirected = [] {
    redirect(__imp_FlushFileBuffers, &failing_flush, real_flush);
    return true;
}();

bool starts_with(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0 && text.size() > start.size();
}

// Every name in the folder with its bytes.
std::map<std::wstring, std::string> files_in(const fs::path& folder) {
    std::map<std::wstring, std::string> files;
    for (const std::wstring& name : wide_names_in(folder)) {
        files[name] = read_wide_file(folder / name);
    }
    return files;
}

// What a failure leaves.
enum class After {
    PreviousBack,  // the previous send, whole, and nothing else
    Announced,     // the new files out, with what the next send finishes
    NewAtName,     // the saved file's new bytes at its name, nothing else
    NoneWritten,   // the folders the save made, empty, and the previous file
};

// A failed flush of the picture or the drawing at its new name stops the
// send and brings the previous one back whole. One of "ritorno.txt" comes
// once the new files are out: the send says they may not be on the disk
// and keeps the announcement, the journal and the older files' second
// names, with which the next send finishes this one. A save whose file or
// folder, or on FAT a folder above it, cannot be flushed after the move
// fails with the new bytes at the name; one into folders it makes writes
// nothing when one of their entries cannot be flushed.
TEST(WindowsFlushFailures, AFlushThatFailsAfterTheMoveFailsTheWrite) {
    ASSERT_TRUE(redirected);
    struct Case {
        const wchar_t* what;
        const wchar_t* failing;  // the name whose flush fails ("..": the folder above);
                                 // empty: the folder's
        bool send;               // a hand-off, or a save of "foto.png"
        std::string failure;     // how the message starts
        After after;
        bool fat = false;           // every volume says it is FAT32
        const wchar_t* into = L"";  // the folders the second save makes
    };
    const std::vector<Case> cases = {
        {L"png", L"logo_preparata.png", true, "Salvataggio non riuscito: ", After::PreviousBack},
        {L"svg", L"logo_preparata.svg", true, "SVG non salvato: ", After::PreviousBack},
        {L"ritorno", L"ritorno.txt", true,
         "«ritorno.txt» annuncia i file nuovi, ma potrebbero non essere sul disco: ",
         After::Announced},
        {L"file", L"foto.png", false, "Salvataggio non riuscito: ", After::NewAtName},
        {L"cartella", L"", false, "Salvataggio non riuscito: ", After::NewAtName},
        {.what = L"sopra",
         .failing = L"..",
         .send = false,
         .failure = "Salvataggio non riuscito: ",
         .after = After::NewAtName,
         .fat = true},
        {.what = L"nuove",
         .failing = L"",
         .send = false,
         .failure = "Cartella non creata: ",
         .after = After::NoneWritten,
         .into = L"nuova\\sotto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.what).string());
        const fs::path folder = made_wide_folder(c.what);
        const fs::path saved_in = *c.into ? folder / c.into : folder;
        auto run = [&](int round) {
            const RgbaImage image = RgbaImage::filled(2 + round, 2, 40 * round, 0, 0, 255);
            return c.send ? send_to_sibling(folder, "logo", image,
                                            "<svg>" + std::to_string(round) + "</svg>",
                                            static_cast<uint8_t>(round))
                          : save_image_file(image, (round == 1 ? folder : saved_in) / L"foto.png",
                                            SaveOptions{});
        };
        ASSERT_TRUE(run(1).ok());
        const std::map<std::wstring, std::string> previous = files_in(folder);

        failing_at = *c.failing ? folder / c.failing : folder;
        if (c.fat) {
            said_volume().file_system = L"FAT32";
        }
        Result<fs::path> written = run(2);
        said_volume().file_system.clear();
        EXPECT_FALSE(failing_at.has_value()) << "no flush reached it";
        failing_at.reset();
        EXPECT_FALSE(written.ok());
        if (written.ok()) {
            continue;
        }
        EXPECT_TRUE(starts_with(written.error(), c.failure)) << written.error();
        if (c.after == After::PreviousBack) {
            EXPECT_EQ(files_in(folder), previous);
        } else if (c.after == After::NoneWritten) {
            EXPECT_EQ(wide_names_in(saved_in), std::vector<std::wstring>{});
            EXPECT_EQ(read_wide_file(folder / L"foto.png"), previous.at(L"foto.png"));
        } else if (c.after == After::NewAtName) {
            EXPECT_EQ(wide_names_in(folder), std::vector<std::wstring>{L"foto.png"});
            Result<RgbaImage> at_name = load_image_file(folder / L"foto.png");
            ASSERT_TRUE(at_name.ok());
            EXPECT_EQ(at_name.value().width, 4u);
        } else {
            const std::map<std::wstring, std::string> now = files_in(folder);
            EXPECT_NE(now.at(L"ritorno.txt"), previous.at(L"ritorno.txt"));
            EXPECT_EQ(now.at(L"logo_preparata.svg"), "<svg>2</svg>");
            EXPECT_EQ(now.count(L".pelorin-diario"), 1u);
            EXPECT_EQ(std::count_if(now.begin(), now.end(),
                                    [](const auto& file) { return file.first.ends_with(L".old"); }),
                      3);
            ASSERT_TRUE(run(3).ok());
            EXPECT_EQ(wide_names_in(folder),
                      (std::vector<std::wstring>{L".pelorin-blocco", L"logo_preparata.png",
                                                 L"logo_preparata.svg", L"ritorno.txt"}));
            EXPECT_EQ(read_wide_file(folder / L"logo_preparata.svg"), "<svg>3</svg>");
        }
    }
}

}  // namespace
}  // namespace pelorin
