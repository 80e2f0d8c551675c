// Several files replaced as one, with one system call failing or surprising
// at each step, and what a run cut short leaves to the next.

#include "src/base/replace_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "src/base/temp_names.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

// Every file of a folder with its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names_in(dir)) {
        files[name] = read_file(dir / name);
    }
    return files;
}

// The target of a set-aside name "<target>.<token>.old".
std::string target_of(const std::string& aside) {
    std::string rest = aside.substr(0, aside.size() - 4);
    return rest.substr(0, rest.rfind('.'));
}

// The older files: a picture and a drawing, announced by "annuncio.txt".
// The new write adds "nuovo.png" where nothing was.
const std::map<std::string, std::string> OLDER = {
    {"a.png", "png prima"}, {"a.svg", "svg prima"}, {"annuncio.txt", "annuncio prima"}};

std::vector<FileReplacement> new_files(const fs::path& dir) {
    return {
        {dir / "a.png", "png dopo", AsideOf::Followed, "PNG: ", "PNG precedente: "},
        {dir / "nuovo.png", "nuovo", AsideOf::Followed, "Nuovo: ", "Nuovo precedente: "},
        {dir / "a.svg", "svg dopo", AsideOf::Followed, "SVG: ", "SVG precedente: "},
        {dir / "annuncio.txt", "annuncio dopo", AsideOf::Followed,
         "Annuncio: ", "Annuncio precedente: "},
    };
}

fs::path older_folder(const std::string& name) {
    fs::path dir = made_folder(name);
    for (const auto& [file, bytes] : OLDER) {
        write_file(dir / file, bytes);
    }
    return dir;
}

// The older files are set aside from the last to the first, all before
// any new file takes its name, and the new ones placed from the first to
// the last: the announcement is never beside files of another write.
TEST(ReplaceFiles, TheLastGoesAsideFirstAndIsPlacedLast) {
    failing::RulesCleared cleared;
    const fs::path dir = older_folder("order");
    std::vector<std::string> moves;
    failing::Rule every("renameat2", "", 0, 0, -1);
    every.before = [&moves](const std::string& to) {
        moves.push_back(fs::path(to).filename().string());
    };
    failing::rules() = {every};
    ASSERT_TRUE(replace_files(new_files(dir)).ok());
    failing::rules().clear();
    ASSERT_EQ(moves.size(), 7u);
    const std::string token = moves[0].substr(13, moves[0].size() - 13 - 4);
    EXPECT_EQ(moves,
              (std::vector<std::string>{
                  set_aside_name("annuncio.txt", token), set_aside_name("a.svg", token),
                  set_aside_name("a.png", token), "a.png", "nuovo.png", "a.svg", "annuncio.txt"}));
    EXPECT_EQ(files_in(dir), (std::map<std::string, std::string>{{"a.png", "png dopo"},
                                                                 {"a.svg", "svg dopo"},
                                                                 {"annuncio.txt", "annuncio dopo"},
                                                                 {"nuovo.png", "nuovo"}}));
}

// A failure at any step brings every older file back and takes every new
// one away, also those already placed. When putting back an older file
// fails too, it stays where the error says, and so does the announcement
// unless it is the one that failed: then it is the only one kept.
TEST(ReplaceFiles, AFailureAtAnyStepThenAFailedPutBack) {
    struct Point {
        const char* what;
        failing::Rule rule;
        const char* message;
        std::vector<std::string> set_aside;  // before the failure
        std::vector<std::string> placed;     // before the failure
    };
    const std::vector<Point> points = {
        {"setting aside the announcement",
         {"renameat2", ".old", EIO, 0},
         "Annuncio precedente: ",
         {},
         {}},
        {"setting aside the drawing",
         {"renameat2", ".old", EIO, 1},
         "SVG precedente: ",
         {"annuncio.txt"},
         {}},
        {"setting aside the picture",
         {"renameat2", ".old", EIO, 2},
         "PNG precedente: ",
         {"annuncio.txt", "a.svg"},
         {}},
        {"placing the picture",
         {"renameat2", "/a.png", EIO},
         "PNG: ",
         {"annuncio.txt", "a.svg", "a.png"},
         {}},
        {"placing the new file",
         {"renameat2", "/nuovo.png", EIO},
         "Nuovo: ",
         {"annuncio.txt", "a.svg", "a.png"},
         {"a.png"}},
        {"placing the drawing",
         {"renameat2", "/a.svg", EIO},
         "SVG: ",
         {"annuncio.txt", "a.svg", "a.png"},
         {"a.png", "nuovo.png"}},
        {"placing the announcement",
         {"renameat2", "/annuncio.txt", EIO},
         "Annuncio: ",
         {"annuncio.txt", "a.svg", "a.png"},
         {"a.png", "nuovo.png", "a.svg"}},
    };
    struct Unreturned {
        const char* what;
        std::string name;  // the older file that cannot go back
        bool removal;      // the new file there cannot be removed first
    };
    const std::vector<Unreturned> unreturned_cases = {
        {"every put-back works", "", false},
        {"the picture's put-back fails", "a.png", false},
        {"the drawing's put-back fails", "a.svg", false},
        {"the announcement's put-back fails", "annuncio.txt", false},
        {"the new picture cannot be removed", "a.png", true},
    };
    for (const Point& point : points) {
        for (const Unreturned& u : unreturned_cases) {
            SCOPED_TRACE(std::string(point.what) + ", " + u.what);
            failing::RulesCleared cleared;
            const fs::path dir = older_folder("fail");
            auto in = [](const std::vector<std::string>& list, const std::string& name) {
                return std::find(list.begin(), list.end(), name) != list.end();
            };
            failing::rules() = {point.rule};
            if (!u.name.empty() && u.removal) {
                failing::rules().push_back({"remove", "/" + u.name, EIO});
            } else if (!u.name.empty()) {
                // Its put-back comes after its placing, when it was placed.
                failing::rules().push_back(
                    {"renameat2", "/" + u.name, EIO, in(point.placed, u.name) ? 1 : 0});
            }
            Result<Done> replaced = replace_files(new_files(dir));
            const bool put_back_failed = failing::hits() == 2;  // both rules took a call
            failing::rules().clear();
            ASSERT_FALSE(replaced.ok());
            const std::string& error = replaced.error();
            const std::string first = point.message + std::string(std::strerror(EIO));
            EXPECT_EQ(error.rfind(first, 0), 0u) << error;

            // Where each older file is now.
            std::map<std::string, std::string> kept;
            for (const auto& [name, bytes] : files_in(dir)) {
                ASSERT_FALSE(name.ends_with(".tmp")) << name;
                if (name.ends_with(".old")) {
                    kept[target_of(name)] = name;
                }
            }
            const bool unreturned_aside = !u.name.empty() && in(point.set_aside, u.name);
            EXPECT_EQ(put_back_failed,
                      unreturned_aside && (!u.removal || in(point.placed, u.name)));
            if (!put_back_failed) {
                EXPECT_EQ(error, first);
                EXPECT_EQ(files_in(dir), OLDER);
                continue;
            }
            std::vector<std::string> want_kept = {u.name};
            if (u.name != "annuncio.txt") {
                want_kept.push_back("annuncio.txt");
            }
            EXPECT_EQ(kept.size(), want_kept.size());
            for (const std::string& name : want_kept) {
                ASSERT_TRUE(kept.count(name)) << name;
                EXPECT_EQ(fs::exists(dir / name), u.removal && name == u.name) << name;
                EXPECT_EQ(read_file(dir / kept[name]), OLDER.at(name));
                EXPECT_NE(error.find("«" + (dir / kept[name]).string() + "»"), std::string::npos)
                    << error;
            }
            if (u.removal) {
                EXPECT_NE(error.find("Il nuovo file «a.png» non è stato tolto: "),
                          std::string::npos)
                    << error;
                EXPECT_EQ(read_file(dir / "a.png"), "png dopo");
            } else {
                EXPECT_NE(error.find("Il file precedente «" + u.name +
                                     "» non è tornato al suo posto (" + std::strerror(EIO) + ")"),
                          std::string::npos)
                    << error;
            }
            if (u.name != "annuncio.txt") {
                EXPECT_NE(error.find("Il file precedente «annuncio.txt» resta da parte"),
                          std::string::npos)
                    << error;
            }
            // Every other older file is back, and no other new one is left.
            for (const auto& [name, bytes] : OLDER) {
                if (!kept.count(name)) {
                    EXPECT_EQ(read_file(dir / name), bytes) << name;
                }
            }
            EXPECT_FALSE(fs::exists(dir / "nuovo.png"));
        }
    }
}

// A file that takes a name between setting the older one aside and placing
// the new one stays untouched; the older one then stays aside, as does the
// announcement, both named in the error.
TEST(ReplaceFiles, AFileThatTakesANameMeanwhileStays) {
    failing::RulesCleared cleared;
    const fs::path dir = older_folder("taken");
    failing::Rule planting("renameat2", "/a.svg", 0);
    planting.before = [](const std::string& to) { write_file(to, "di qualcuno"); };
    failing::rules() = {planting};
    Result<Done> replaced = replace_files(new_files(dir));
    failing::rules().clear();
    ASSERT_FALSE(replaced.ok());
    const std::string& error = replaced.error();
    EXPECT_EQ(error.rfind(std::string("SVG: ") + std::strerror(EEXIST), 0), 0u) << error;
    EXPECT_EQ(read_file(dir / "a.svg"), "di qualcuno");
    EXPECT_EQ(read_file(dir / "a.png"), "png prima");
    EXPECT_FALSE(fs::exists(dir / "annuncio.txt"));
    EXPECT_FALSE(fs::exists(dir / "nuovo.png"));
    EXPECT_NE(error.find("Il file precedente «a.svg» non è tornato al suo posto"),
              std::string::npos)
        << error;
    for (const std::string& name : names_in(dir)) {
        if (name.ends_with(".old")) {
            EXPECT_NE(error.find(name), std::string::npos) << error;
            EXPECT_EQ(read_file(dir / name), OLDER.at(target_of(name)));
        }
    }
    EXPECT_EQ(names_in(dir).size(), 4u);
}

// What a run that has ended left set aside goes back where its name is
// free, the announcement only once every file set aside with it is back;
// a live run's files and those whose name is taken stay. Nothing goes.
TEST(SetAsideFiles, ThoseOfAnEndedRunGoBackWhereTheirNamesAreFree) {
    const long dead = dead_pid();
    const std::string ended = temp_token(dead, 3, 0x00ab);
    const std::string other_ended = temp_token(dead, 4, 0x00ac);
    const std::string live = temp_token(static_cast<long>(::getpid()), 5, 0x00ad);
    struct Case {
        const char* what;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
    };
    const std::vector<Case> cases = {
        {"every name free",
         {{set_aside_name("a.png", ended), "png"}, {set_aside_name("annuncio.txt", ended), "a"}},
         {{"a.png", "png"}, {"annuncio.txt", "a"}}},
        {"the picture's name taken",
         {{set_aside_name("a.png", ended), "png"},
          {set_aside_name("a.svg", ended), "svg"},
          {set_aside_name("annuncio.txt", ended), "a"},
          {"a.png", "nuovo"}},
         {{set_aside_name("a.png", ended), "png"},
          {"a.svg", "svg"},
          {set_aside_name("annuncio.txt", ended), "a"},
          {"a.png", "nuovo"}}},
        {"another picture set aside with it",
         {{set_aside_name("b.png", ended), "b"},
          {set_aside_name("annuncio.txt", ended), "a"},
          {set_aside_name("a.png", other_ended), "png"}},
         {{"b.png", "b"}, {"annuncio.txt", "a"}, {"a.png", "png"}}},
        {"one cut to fit, of another name",
         {{set_aside_name(std::string(250, 'x') + ".png", ended), "x"},
          {set_aside_name("annuncio.txt", ended), "a"}},
         {{set_aside_name(std::string(250, 'x') + ".png", ended), "x"},
          {set_aside_name("annuncio.txt", ended), "a"}}},
        {"a live run's",
         {{set_aside_name("a.png", live), "png"}, {set_aside_name("annuncio.txt", live), "a"}},
         {{set_aside_name("a.png", live), "png"}, {set_aside_name("annuncio.txt", live), "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = made_folder("ended");
        for (const auto& [name, bytes] : c.before) {
            write_file(dir / name, bytes);
        }
        put_back_set_aside_files({dir / "a.png", dir / "a.svg", dir / "annuncio.txt"});
        EXPECT_EQ(files_in(dir), c.after);
    }
}

}  // namespace
}  // namespace pelorin
