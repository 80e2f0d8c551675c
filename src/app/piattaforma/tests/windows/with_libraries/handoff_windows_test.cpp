#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "src/app/piattaforma/handoff.h"
#include "src/base/path_text.h"
#include "src/base/temp_names.h"
#include "src/base/tests/windows/wide_scratch.h"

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
                  (std::vector<std::wstring>{L"logo_preparata.png", L"logo_preparata.svg",
                                             L"ritorno.txt"}))
            << "nothing left behind";

        // Once let go, the same send goes through.
        ASSERT_TRUE(
            send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), drawing, 2)
                .ok());
        EXPECT_NE(read_wide_file(folder / L"ritorno.txt"), announcement);
        EXPECT_EQ(fs::exists(folder / L"logo_preparata.svg"), c.drawing);
    }
}

// A run that ended between setting the previous send aside and placing the
// new one (a crash, a power cut) leaves it under its set-aside names, each
// keeping its own time: the next send puts it back first, so a send that
// then stops leaves the previous one whole.
TEST(WindowsHandoff, ASendCutShortLeavesThePreviousOneToTheNext) {
    const fs::path folder = made_wide_folder(L"interrotta");
    ASSERT_TRUE(send_to_sibling(folder, "logo", RgbaImage::filled(3, 2, 1, 2, 3, 255),
                                std::string("<svg>primo</svg>"), 1)
                    .ok());
    // Read-only, so that the next send, without a drawing, stops once it
    // has put the files back.
    ASSERT_TRUE(
        SetFileAttributesW((folder / L"logo_preparata.svg").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::vector<std::wstring> names = {L"logo_preparata.png", L"logo_preparata.svg",
                                             L"ritorno.txt"};
    std::vector<std::string> previous;
    const std::string ended = temp_token(999999991, 7, 0x00ab);
    for (const std::wstring& name : names) {
        previous.push_back(read_wide_file(folder / name));
        const fs::path aside = folder / path_from_text(set_aside_name(path_to_text(name), ended));
        ASSERT_TRUE(MoveFileExW((folder / name).c_str(), aside.c_str(), 0));
        fs::last_write_time(aside, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    Result<fs::path> sent =
        send_to_sibling(folder, "logo", RgbaImage::filled(5, 4, 9, 9, 9, 255), std::nullopt, 2);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "SVG precedente non tolto: il file è di sola lettura");
    EXPECT_EQ(wide_names_in(folder), names);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read_wide_file(folder / names[i]), previous[i]);
    }
    SetFileAttributesW((folder / L"logo_preparata.svg").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace pelorin
