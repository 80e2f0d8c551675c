#include "src/scrittura/temp_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/base/tests/dead_pid.h"
#include "src/base/tests/scratch.h"
#include "src/base/text_utf8.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

TEST(TempNames, ANameIsRecognisedOnlyForItsOwnTarget) {
    const std::string long_name = std::string(300, 'x');
    const std::string token = temp_token(4321, 17, 0xBEEF);
    EXPECT_EQ(token, "4321-17-beef");
    struct Case {
        std::string name;
        std::string target;
        std::optional<long> pid;
    };
    const std::vector<Case> cases = {
        {"foto.png.4321-17-beef.tmp", "foto.png", 4321},
        {"foto.png.4321-17-beef.tmp", "foto.pn", std::nullopt},
        {"foto.png.4321-17-beef.tmp", "oto.png", std::nullopt},
        {temp_file_name(long_name, token), long_name, 4321},
        // Another target, though the cut leaves both names alike.
        {temp_file_name(long_name, token), long_name + "y", std::nullopt},
        {temp_file_name(long_name, token), long_name.substr(0, 200), std::nullopt},
        {"foto.png.4321-17-beefa.tmp", "foto.png", std::nullopt},
        {"foto.png.4321-17-BEEF.tmp", "foto.png", std::nullopt},
        {"foto.png.-17-beef.tmp", "foto.png", std::nullopt},
        {"foto.png.4321-beef.tmp", "foto.png", std::nullopt},
        {"foto.png.tmp", "foto.png", std::nullopt},
        {"foto.png.4321-17-beef.tmp~", "foto.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(temp_file_pid(c.name, c.target), c.pid) << c.name.substr(0, 40);
    }
    EXPECT_EQ(temp_file_pid("impostazioni.txt.88-0-0000.tmp"), 88);
    EXPECT_EQ(temp_file_pid(".88-0-0000.tmp"), std::nullopt);
    EXPECT_EQ(temp_file_pid("aperto.tmp"), std::nullopt);
}

TEST(TempNames, ShortenedNamesFitAndStayValidText) {
    const std::string token = temp_token(4194304, 4000000000u, 0xFFFF);
    for (const std::string& unit : {std::string("a"), std::string("\xC3\xA8"),
                                    std::string("\xE2\x82\xAC"), std::string("\xF0\x9F\x98\x80")}) {
        for (size_t lead = 0; lead < 4; ++lead) {
            std::string target(lead, 'z');
            while (target.size() < 255) {
                target += unit;
            }
            std::string name = temp_file_name(target, token);
            EXPECT_LE(name.size(), FILE_NAME_MAX);
            EXPECT_GE(name.size(), FILE_NAME_MAX - 3);
            EXPECT_TRUE(is_valid_utf8(name)) << unit << " " << lead;
        }
    }
    EXPECT_EQ(temp_file_name("", "1-0-0000"), "file.1-0-0000.tmp");
    // Long names that differ only past the cut, as a picture and its
    // drawing do, keep names of their own, though one write gives them
    // one token.
    const std::string base(240, 'b');
    EXPECT_NE(set_aside_name(base + ".png", token), set_aside_name(base + ".svg", token));
    EXPECT_NE(temp_file_name(base + ".png", token), temp_file_name(base + ".svg", token));
}

// A long target name is cut before a character of up to four bytes, so its
// temporary names fill the longest name but for up to three bytes. A run of
// writes, listing the folder once, still finds each as its target's and
// removes the leftover, whatever the cut left.
TEST(TempNames, ARunRemovesTheLeftoverOfALongNameWhereverItWasCut) {
    const std::string dead = std::to_string(dead_pid());
    const std::string token = dead + "-9-abcd";
    const std::string four_bytes = "\xF0\x9F\x98\x80";
    std::vector<size_t> lengths;
    for (size_t lead = 0; lead < 4; ++lead) {
        std::string stem(lead, 'z');
        while (stem.size() < FILE_NAME_MAX) {
            stem += four_bytes;
        }
        const std::string target = stem + ".png";
        const std::string leftover = temp_file_name(target, token);
        lengths.push_back(leftover.size());
        SCOPED_TRACE(std::to_string(leftover.size()) + " bytes");
        const fs::path dir = made_folder("cut" + std::to_string(lead));
        write_file(dir / leftover, "x");
        age_file(dir / leftover);
        StaleTemps stale;
        remove_stale_temp_files(stale, dir, target);
        EXPECT_TRUE(names_in(dir).empty());
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<size_t>{FILE_NAME_MAX - 3, FILE_NAME_MAX - 2, FILE_NAME_MAX - 1,
                                            FILE_NAME_MAX}));
}

// At start-up the program's own folders lose the leftovers of every target
// whose run has ended, and nothing else: not what was written in the last
// minutes, by a writer whose process this one cannot see or by the user.
TEST(TempNames, LeftoversOfAllTargetsOfDeadRuns) {
    fs::path dir = made_folder("all");
    std::string dead = std::to_string(dead_pid());
    std::string live = std::to_string(static_cast<long>(::getpid()));
    const std::vector<std::string> old = {
        "impostazioni.txt." + dead + "-0-0001.tmp",
        "aperto.txt." + dead + "-5-0002.tmp",
        "aperto.txt." + live + "-6-0003.tmp",
        "aperto.txt",
        "andata.tmp",
    };
    for (const std::string& name : old) {
        write_file(dir / name, name);
        age_file(dir / name);
    }
    write_file(dir / ("aperto.txt." + dead + "-7-0004.tmp"), "x");
    write_file(dir / ("diario." + dead + "-12-3100.tmp"), "appunti");
    fs::create_directories(dir / ("cartella." + dead + "-1-0000.tmp"));
    age_file(dir / ("cartella." + dead + "-1-0000.tmp"));
    remove_stale_temp_files(dir);
    std::vector<std::string> want = {"andata.tmp",
                                     "aperto.txt",
                                     "aperto.txt." + dead + "-7-0004.tmp",
                                     "aperto.txt." + live + "-6-0003.tmp",
                                     "cartella." + dead + "-1-0000.tmp",
                                     "diario." + dead + "-12-3100.tmp"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(dir), want);
}

}  // namespace
}  // namespace pelorin
