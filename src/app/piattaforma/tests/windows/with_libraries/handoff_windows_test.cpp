#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "src/app/piattaforma/handoff.h"
#include "src/base/path_text.h"
#include "src/base/tests/windows/wide_scratch.h"
#include "src/formati/formati.h"
#include "src/scrittura/replace_journal.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_wide_scratch();

// Opened as a reader does, without letting it be renamed or removed.
HANDLE hold_open(const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file the sibling holds open stops a send; whatever "ritorno.txt" then
// announces is the previous send, whole.
TEST(WindowsHandoff, AFileHeldOpenByTheReaderLeavesThePreviousSendWhole) {
    struct Case {
        const wchar_t* what;
        const wchar_t* held;
        bool drawing;
    };
    const Case cases[] = {
        {L"svg_con_disegno", L"logo_preparata.svg", true},
        {L"svg_senza_disegno", L"logo_preparata.svg", false},
        {L"ritorno_con_disegno", L"ritorno.txt", true},
        {L"png_con_disegno", L"logo_preparata.png", true},
        {L"png_senza_disegno", L"logo_preparata.png", false},
    };
    for (const Case& c : cases) {
        const fs::path folder = made_wide_folder(c.what);
        ASSERT_TRUE(send_to_sibling(folder, "logo", RgbaImage::filled(3, 2, 1, 2, 3, 255),
                                    std::string("<svg>primo</svg>"), 1)
                        .ok());
        const std::string png = read_wide_file(folder / L"logo_preparata.png");
        const std::string svg = read_wide_file(folder / L"logo_preparata.svg");
        const std::string announcement = read_wide_file(folder / L"ritorno.txt");

        HANDLE held = hold_open(folder / c.held);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::optional<std::string> drawing;
        if (c.drawing) {
            drawing = "<svg>secondo</svg>";
        }
        Result<fs::path> sent =
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), drawing, 2);
        CloseHandle(held);

        EXPECT_FALSE(sent.ok());
        EXPECT_EQ(read_wide_file(folder / L"ritorno.txt"), announcement);
        EXPECT_EQ(read_wide_file(folder / L"logo_preparata.png"), png);
        EXPECT_EQ(read_wide_file(folder / L"logo_preparata.svg"), svg);
        EXPECT_EQ(wide_names_in(folder),
                  (std::vector<std::wstring>{L".pelorin-blocco", L"logo_preparata.png",
                                             L"logo_preparata.svg", L"ritorno.txt"}))
            << "nothing left behind";

        // Once let go, the same send goes through.
        ASSERT_TRUE(
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), drawing, 2)
                .ok());
        EXPECT_NE(read_wide_file(folder / L"ritorno.txt"), announcement);
        EXPECT_EQ(fs::exists(folder / L"logo_preparata.svg"), c.drawing);
    }
}

// What a send killed half way leaves, made by hand: the previous send's
// files kept under second names, the new ones written beside them, the
// journal, and the names changed up to `changed` (0: none, 1: ritorno.txt
// gone, 2: the picture placed, 3: the drawing too, 4: ritorno.txt placed).
void leave_a_killed_send(const fs::path& folder, int changed) {
    const std::string token = temp_token(999999991, 7, 0x00ab);
    const std::vector<std::wstring> names = {L"logo_preparata.png", L"logo_preparata.svg",
                                             L"ritorno.txt"};
    const std::vector<std::string> bytes = {"png secondo", "<svg>secondo</svg>", "ritorno secondo"};
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path target = folder / names[i];
        JournalEntry e{target,
                       folder / path_from_text(set_aside_name(path_to_text(names[i]), token)),
                       folder / path_from_text(temp_file_name(path_to_text(names[i]), token))};
        ASSERT_TRUE(keep_beside(target, *e.kept).ok());
        write_wide_file(*e.temp, bytes[i]);
        entries.push_back(e);
    }
    write_wide_file(folder / L".pelorin-diario", journal_text(folder, entries));
    if (changed >= 1) {
        ASSERT_TRUE(DeleteFileW(entries[2].target.c_str()));
    }
    for (int i = 0; i < 3 && i + 2 <= changed; ++i) {
        ASSERT_TRUE(rename_over(*entries[i].temp, entries[i].target).ok());
    }
}

// A run killed half way (a crash, a power cut) is finished at the next
// start: back to the previous send whole while its announcement had not
// taken its name, forward to the killed send after; nothing else is left.
// A send then goes through whole.
TEST(WindowsHandoff, ASendKilledHalfWayIsFinishedAtTheNextStart) {
    for (int changed = 0; changed <= 4; ++changed) {
        SCOPED_TRACE(changed);
        const fs::path folder = made_wide_folder(L"interrotta" + std::to_wstring(changed));
        ASSERT_TRUE(send_to_sibling(folder, "logo", RgbaImage::filled(3, 2, 1, 2, 3, 255),
                                    std::string("<svg>primo</svg>"), 1)
                        .ok());
        const std::vector<std::wstring> names = {L"logo_preparata.png", L"logo_preparata.svg",
                                                 L"ritorno.txt"};
        std::vector<std::string> previous;
        for (const std::wstring& name : names) {
            previous.push_back(read_wide_file(folder / name));
        }
        leave_a_killed_send(folder, changed);
        tidy_handoff_folder(folder);
        EXPECT_EQ(wide_names_in(folder),
                  (std::vector<std::wstring>{L".pelorin-blocco", L"logo_preparata.png",
                                             L"logo_preparata.svg", L"ritorno.txt"}));
        const std::vector<std::string> killed = {"png secondo", "<svg>secondo</svg>",
                                                 "ritorno secondo"};
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(read_wide_file(folder / names[i]), changed == 4 ? killed[i] : previous[i]);
        }
        ASSERT_TRUE(
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), std::nullopt, 2)
                .ok());
        EXPECT_EQ(
            wide_names_in(folder),
            (std::vector<std::wstring>{L".pelorin-blocco", L"logo_preparata.png", L"ritorno.txt"}));
    }
}

// A journal that another program (a scanner, a backup) holds is busy, not
// unusable: the send says so and touches nothing, whether the holder lets
// others write and remove it or only read it. Once let go, the next send
// finishes the killed one and goes through.
TEST(WindowsHandoff, AJournalHeldByAnotherProgramIsBusyAndStays) {
    const DWORD shares[] = {FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_SHARE_READ};
    for (DWORD share : shares) {
        SCOPED_TRACE(share);
        const fs::path folder = made_wide_folder(L"diario tenuto " + std::to_wstring(share));
        ASSERT_TRUE(send_to_sibling(folder, "logo", RgbaImage::filled(3, 2, 1, 2, 3, 255),
                                    std::string("<svg>primo</svg>"), 1)
                        .ok());
        leave_a_killed_send(folder, 2);
        const fs::path journal = folder / L".pelorin-diario";
        const std::string noted = read_wide_file(journal);
        const std::vector<std::wstring> left = wide_names_in(folder);

        HANDLE held = CreateFileW(journal.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        tidy_handoff_folder(folder);
        Result<fs::path> sent =
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), std::nullopt, 2);
        CloseHandle(held);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error(), "Il diario di un invio precedente, «" + path_to_text(journal) +
                                    "», è aperto in un altro programma: riprova tra poco.");
        EXPECT_EQ(wide_names_in(folder), left);
        EXPECT_EQ(read_wide_file(journal), noted);

        ASSERT_TRUE(
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), std::nullopt, 2)
                .ok());
        EXPECT_EQ(
            wide_names_in(folder),
            (std::vector<std::wstring>{L".pelorin-blocco", L"logo_preparata.png", L"ritorno.txt"}));
    }
}

// A path as a journal line holds it: each "\" doubled.
std::string journal_field(const std::string& path) {
    std::string out;
    for (char c : path) {
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return out;
}

// A journal that no send wrote, naming a document outside the folder by its
// whole path or by a way up out of it (with either separator), is not acted
// on: the start leaves it, the send sets it aside and says where, and the
// document stays. The next send goes through.
TEST(WindowsHandoff, RecoveryActsOnlyOnTheHandoffsOwnNames) {
    const std::string token = temp_token(999999991, 7, 0x00ab);
    const std::string ritorno_temp = temp_file_name("ritorno.txt", token);
    // The announcement's new file waits, so the journal's send is undone.
    auto undone = [&](const std::string& document) {
        return "sostituzione 1\n" + journal_field(document) + "\t\t" +
               temp_file_name("documento.txt", token) + "\nritorno.txt\t\t" + ritorno_temp +
               "\nfine\n";
    };
    struct Case {
        const wchar_t* what;
        std::function<std::string(const fs::path& root)> journal;
    };
    const std::vector<Case> cases = {
        {L"intero",
         [&](const fs::path& root) {
             return "sostituzione 1\nritorno.txt\t" +
                    journal_field(path_to_text(root / L"documento.txt")) + "\t" + ritorno_temp +
                    "\nfine\n";
         }},
        {L"risalita", [&](const fs::path&) { return undone("..\\documento.txt"); }},
        {L"risalita_barra", [&](const fs::path&) { return undone("../documento.txt"); }},
        {L"intero_nuovo",
         [&](const fs::path& root) { return undone(path_to_text(root / L"documento.txt")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(path_to_text(c.what));
        const fs::path root = made_wide_folder(c.what);
        const fs::path folder = root / L"preparate";
        ASSERT_TRUE(send_to_sibling(folder, "logo", RgbaImage::filled(3, 2, 1, 2, 3, 255),
                                    std::string("<svg>primo</svg>"), 1)
                        .ok());
        write_wide_file(root / L"documento.txt", "mio");
        write_wide_file(folder / path_from_text(ritorno_temp), "nuovo");
        const std::string journal = c.journal(root);
        write_wide_file(folder / L".pelorin-diario", journal);

        tidy_handoff_folder(folder);
        EXPECT_EQ(read_wide_file(root / L"documento.txt"), "mio");
        EXPECT_EQ(read_wide_file(folder / L".pelorin-diario"), journal);

        Result<fs::path> sent =
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), std::nullopt, 2);
        EXPECT_FALSE(sent.ok());
        const std::string start =
            "Il diario di un invio precedente non si può usare: l'ho messo da parte in «";
        if (!sent.ok()) {
            EXPECT_EQ(sent.error().rfind(start, 0), 0u) << sent.error();
        }
        EXPECT_EQ(read_wide_file(root / L"documento.txt"), "mio");
        EXPECT_FALSE(fs::exists(folder / L".pelorin-diario"));

        ASSERT_TRUE(
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), std::nullopt, 2)
                .ok());
        EXPECT_EQ(read_wide_file(root / L"documento.txt"), "mio");
    }
}

// Two windows sending into one folder at once take turns: every send goes
// through, and the folder ends announcing one of them whole, with nothing
// else left; a reader meanwhile never finds the picture missing.
TEST(WindowsHandoff, TwoWindowsSendingAtOnceTakeTurns) {
    constexpr int ROUNDS = 15;
    const fs::path folder = made_wide_folder(L"due finestre");
    ASSERT_TRUE(send_to_sibling(folder, "logo", RgbaImage::filled(2, 2), std::nullopt, 0).ok());
    std::atomic<bool> sending{true};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (sending) {
            if (GetFileAttributesW((folder / L"logo_preparata.png").c_str()) ==
                INVALID_FILE_ATTRIBUTES) {
                ++missing;
            }
        }
    });
    std::atomic<int> sent{0};
    auto window = [&](uint8_t shade) {
        for (int round = 0; round < ROUNDS; ++round) {
            sent += send_to_sibling(folder, "logo", RgbaImage::filled(3, 3, shade, 0, 0, 255),
                                    "<svg>" + std::to_string(shade) + "</svg>", 1)
                        .ok();
        }
    };
    std::thread first(window, uint8_t{10});
    std::thread second(window, uint8_t{20});
    first.join();
    second.join();
    sending = false;
    reader.join();
    EXPECT_EQ(sent.load(), 2 * ROUNDS);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(wide_names_in(folder),
              (std::vector<std::wstring>{L".pelorin-blocco", L"logo_preparata.png",
                                         L"logo_preparata.svg", L"ritorno.txt"}));
    Result<RgbaImage> png = load_image_file(folder / L"logo_preparata.png");
    ASSERT_TRUE(png.ok());
    const std::string svg = read_wide_file(folder / L"logo_preparata.svg");
    EXPECT_EQ(svg, "<svg>" + std::to_string(png.value().pixels[0]) + "</svg>");
}

}  // namespace
}  // namespace pelorin
