// Several files replaced as one, with one system call failing at each step,
// a run killed at each step, and what the next run finishes.

#include "src/scrittura/replace_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/base/tests/child_text.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/replace_journal.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

using Files = std::map<std::string, std::string>;

// Every file of a folder with its bytes.
Files files_in(const fs::path& dir) {
    Files files;
    for (const std::string& name : names_in(dir)) {
        files[name] = read_file(dir / name);
    }
    return files;
}

// The older files: a picture and a drawing, announced by "annuncio.txt".
// The new write adds "nuovo.png" where nothing was.
const Files OLDER = {
    {"a.png", "png prima"}, {"a.svg", "svg prima"}, {"annuncio.txt", "annuncio prima"}};
const Files NEWER = {{"a.png", "png dopo"},
                     {"a.svg", "svg dopo"},
                     {"annuncio.txt", "annuncio dopo"},
                     {"nuovo.png", "nuovo"}};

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

fs::path journal_of(const fs::path& dir) {
    return dir / ".diario";
}

// The names the writes make: the targets, and the journal itself.
bool ours(const std::string& name) {
    return name == "a.png" || name == "a.svg" || name == "annuncio.txt" || name == "nuovo.png" ||
           name == ".diario";
}

// Finishes what a run left, as its caller does under the lock.
void recover(const fs::path& dir) {
    Result<Recovery> recovered = recover_replacement(journal_of(dir), ours);
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    EXPECT_EQ(recovered.value(), Recovery::Done);
}

// What a reader may find at any moment: the announcement beside the files
// it announces, all older or all new, or no announcement; the picture and
// the drawing there all along.
void expect_one_write_announced(const fs::path& dir) {
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    EXPECT_TRUE(fs::exists(dir / "a.svg"));
    if (!fs::exists(dir / "annuncio.txt")) {
        return;
    }
    const Files& announced =
        read_file(dir / "annuncio.txt") == OLDER.at("annuncio.txt") ? OLDER : NEWER;
    EXPECT_EQ(read_file(dir / "annuncio.txt"), announced.at("annuncio.txt"));
    for (const char* name : {"a.png", "a.svg"}) {
        EXPECT_EQ(read_file(dir / name), announced.at(name)) << name;
    }
    EXPECT_EQ(fs::exists(dir / "nuovo.png"), &announced == &NEWER);
}

// The name a call made or changed, without its token: "a.png.<token>.old"
// reads "a.png.old".
std::string untokened(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    for (const char* suffix : {".old", ".tmp"}) {
        if (name.ends_with(suffix)) {
            std::string rest = name.substr(0, name.size() - 4);
            return rest.substr(0, rest.rfind('.')) + suffix;
        }
    }
    return name;
}

// The older files get their second names and the journal is written before
// any name changes; then the announcement goes, every other name is
// replaced in one step (never missing), the announcement comes last, and
// the second names and the journal go.
TEST(ReplaceFiles, EachNameChangesInOneStepAndTheAnnouncementComesLast) {
    failing::RulesCleared cleared;
    const fs::path dir = older_folder("order");
    std::vector<std::string> changes;
    std::vector<failing::Rule> rules;
    for (const char* call : {"link", "rename", "unlink"}) {
        failing::Rule every(call, "", 0, 0, -1);
        every.before = [&changes, &dir, call](const std::string& path) {
            changes.push_back(std::string(call) + " " + untokened(path));
            expect_one_write_announced(dir);
        };
        rules.push_back(every);
    }
    failing::rules() = rules;
    ASSERT_TRUE(replace_files(journal_of(dir), new_files(dir)).ok());
    failing::rules().clear();
    EXPECT_EQ(changes,
              (std::vector<std::string>{
                  "rename .diario", "link a.png.old", "link a.svg.old", "link annuncio.txt.old",
                  "unlink annuncio.txt", "rename a.png", "rename nuovo.png", "rename a.svg",
                  "rename annuncio.txt", "unlink a.png.old", "unlink a.svg.old",
                  "unlink annuncio.txt.old", "unlink .diario"}));
    EXPECT_EQ(files_in(dir), NEWER);
}

// A failure at any step brings every older file back and takes every new
// one away. When putting back an older file (or taking a new one away)
// fails too, the error names where it is kept, the announcement stays away
// unless every other file is back, and the journal stays: the next run
// finishes the undoing.
TEST(ReplaceFiles, AFailureAtAnyStepBringsTheOlderFilesBack) {
    struct Point {
        const char* what;
        failing::Rule rule;
        std::string message;
        std::vector<std::string> placed;  // new files in place before the failure
        std::vector<std::string> undone;  // names whose undoing is tried
    };
    // A removal reported failed after it happened.
    failing::Rule removal("unlink", "/annuncio.txt", EIO);
    removal.before = [](const std::string& path) { ::unlink(path.c_str()); };
    const std::vector<Point> points = {
        {"writing the journal",
         {"rename", "/.diario", EIO},
         "Diario «" + journal_of(scratch_root() / "fail").string() + "» non scritto: ",
         {},
         {}},
        {"keeping the picture", {"link", ".old", EIO, 0}, "PNG precedente: ", {}, {}},
        {"keeping the announcement", {"link", ".old", EIO, 2}, "Annuncio precedente: ", {}, {}},
        {"taking the announcement away", removal, "Annuncio precedente: ", {}, {"annuncio.txt"}},
        {"placing the picture", {"rename", "/a.png", EIO}, "PNG: ", {}, {"annuncio.txt"}},
        {"placing the new file",
         {"rename", "/nuovo.png", EIO},
         "Nuovo: ",
         {"a.png"},
         {"annuncio.txt", "a.png"}},
        {"placing the drawing",
         {"rename", "/a.svg", EIO},
         "SVG: ",
         {"a.png", "nuovo.png"},
         {"annuncio.txt", "a.png", "nuovo.png"}},
        {"placing the announcement",
         {"rename", "/annuncio.txt", EIO},
         "Annuncio: ",
         {"a.png", "nuovo.png", "a.svg"},
         {"annuncio.txt", "a.png", "nuovo.png", "a.svg"}},
    };
    struct Unreturned {
        const char* what;
        std::string name;  // the file whose undoing fails
        failing::Rule rule;
    };
    const std::vector<Unreturned> unreturned_cases = {
        {"every undoing works", "", {"none", ""}},
        {"the picture cannot go back", "a.png", {"rename", "/a.png", EIO}},
        {"the drawing cannot go back", "a.svg", {"rename", "/a.svg", EIO}},
        {"the announcement cannot go back", "annuncio.txt", {"rename", "/annuncio.txt", EIO}},
        {"the new file cannot be taken away", "nuovo.png", {"unlink", "/nuovo.png", EIO}},
    };
    auto in = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const Point& point : points) {
        for (Unreturned u : unreturned_cases) {
            SCOPED_TRACE(std::string(point.what) + ", " + u.what);
            failing::RulesCleared cleared;
            const fs::path dir = older_folder("fail");
            // Its placing, when it went through, comes before its undoing.
            u.rule.skip = u.rule.call == "rename" && in(point.placed, u.name) ? 1 : 0;
            failing::rules() = {point.rule, u.rule};
            Result<Done> replaced = replace_files(journal_of(dir), new_files(dir));
            const bool undo_failed = failing::rules()[1].hit > 0;
            failing::rules().clear();
            ASSERT_FALSE(replaced.ok());
            const std::string& error = replaced.error();
            const std::string first = point.message + std::string(std::strerror(EIO));
            EXPECT_EQ(error.rfind(first, 0), 0u) << error;
            EXPECT_EQ(undo_failed, in(point.undone, u.name)) << error;
            if (!undo_failed) {
                EXPECT_EQ(error, first);
                EXPECT_EQ(files_in(dir), OLDER);
                continue;
            }
            expect_one_write_announced(dir);
            EXPECT_FALSE(fs::exists(dir / "annuncio.txt")) << "beside files of two writes";
            if (u.name == "nuovo.png") {
                EXPECT_NE(error.find("Il nuovo file «nuovo.png» non è stato tolto: "),
                          std::string::npos)
                    << error;
            } else {
                EXPECT_NE(error.find("Il file precedente «" + u.name +
                                     "» non è tornato al suo posto (" + std::strerror(EIO) +
                                     "): è in «" + dir.string() + "/" + u.name + "."),
                          std::string::npos)
                    << error;
            }
            if (u.name != "annuncio.txt") {
                EXPECT_NE(error.find("Il file precedente «annuncio.txt» resta da parte"),
                          std::string::npos)
                    << error;
            }
            EXPECT_TRUE(fs::exists(journal_of(dir)));
            // The next run finishes it.
            recover(dir);
            EXPECT_EQ(files_in(dir), OLDER);
        }
    }
}

// A run killed right before any change of a name, where second names are
// hard links and where they are copies: the folder shows one write at every
// point, and the next run finishes it, back to the older files before the
// announcement took its name and forward after, leaving nothing else.
TEST(ReplaceFiles, ARunKilledAtAnyStepIsFinishedByTheNext) {
    for (bool copies : {false, true}) {
        int forward = 0;
        for (int at = 0;; ++at) {
            SCOPED_TRACE(std::string(copies ? "copies" : "hard links") + ", killed at " +
                         std::to_string(at));
            failing::RulesCleared cleared;
            const fs::path dir = older_folder("killed");
            const std::string ended = text_of_child([&] {
                failing::rules().clear();
                if (copies) {
                    failing::rules().push_back({"link", ".old", EPERM, 0, -1});
                }
                for (const failing::Rule& rule : failing::killed_at(dir.string(), at)) {
                    failing::rules().push_back(rule);
                }
                Result<Done> replaced = replace_files(journal_of(dir), new_files(dir));
                failing::rules().clear();
                return replaced.ok() ? std::string("fatto") : replaced.error();
            });
            ASSERT_TRUE(ended.empty() || ended == "fatto") << ended;
            expect_one_write_announced(dir);
            // What its caller does under the lock: the journal's work, then
            // the temporary files written before it.
            recover(dir);
            remove_leftovers_of(dir, ours, SetAside::Stay);
            const Files now = files_in(dir);
            EXPECT_TRUE(now == OLDER || now == NEWER);
            forward += now == NEWER;
            if (ended == "fatto") {
                EXPECT_EQ(now, NEWER);
                break;
            }
        }
        // Killed in the clean-up after the announcement took its name, at
        // each of its changes, then not killed at all.
        EXPECT_GE(forward, 5);
    }
}

// A journal is read back as written: names in its folder by name, other
// paths whole, any byte of a name kept; anything else is no journal.
TEST(ReplaceJournal, ReadsBackWhatItWroteAndNothingElse) {
    const fs::path folder = u8"/cartella/è";
    const std::vector<JournalEntry> entries = {
        {folder / "a\tb\nc\\d.png", folder / "a.png.1-2-0003.old", folder / "a.png.1-2-0004.tmp"},
        {u8"/altrove/ritorno.txt", std::nullopt, u8"/altrove/ritorno.txt.1-2-0005.tmp"},
        {folder / "x.svg", folder / "x.svg.1-2-0003.old", std::nullopt},
        {folder / "annuncio.txt", std::nullopt, folder / "annuncio.txt.1-2-0006.tmp"},
    };
    const std::string text = journal_text(folder, entries);
    EXPECT_EQ(text.find("/cartella"), std::string::npos) << "names in the folder are names";
    EXPECT_NE(text.find("/altrove/ritorno.txt\t"), std::string::npos);
    EXPECT_EQ(read_journal(folder, text), entries);
    EXPECT_EQ(read_journal(u8"/spostata", text).value()[0].target,
              fs::path(u8"/spostata/a\tb\nc\\d.png"));
    const std::vector<std::string> not_journals = {
        "",
        text.substr(0, text.size() - 5),      // cut before its end
        text.substr(0, text.size() - 1),      // the last line unended
        "sostituzione 2" + text.substr(14),   // another kind
        "sostituzione 1\nfine\n",             // no file
        "sostituzione 1\na\tb\nfine\n",       // a field missing
        "sostituzione 1\na\t\t\nfine\n",      // the announcing file not new
        "sostituzione 1\na\\q\t\tb\nfine\n",  // an escape of nothing
        "sostituzione 1\n\t\tb\nfine\n",      // no target
    };
    for (const std::string& wrong : not_journals) {
        EXPECT_EQ(read_journal(folder, wrong), std::nullopt) << wrong;
    }
}

// Under the lock of their writes, the temporary files of the targets a
// caller names go whatever their age, when the run that made them has ended
// or is this one, and so do the kept ones when the caller says they may;
// another live run's, other targets', a folder of such a name and names cut
// to fit stay.
TEST(Leftovers, OnlyThoseOfOurTargetsWhoseRunIsOverGo) {
    const long dead = dead_pid();
    const std::string ended = temp_token(dead, 3, 0x00ab);
    const std::string self = temp_token(static_cast<long>(::getpid()), 4, 0x00ac);
    const std::string live = temp_token(static_cast<long>(::getppid()), 5, 0x00ad);
    const std::string long_name = std::string(250, 'x') + "_preparata.png";
    struct Case {
        std::string name;
        bool gone;            // with SetAside::Go
        bool gone_set_aside;  // with SetAside::Stay
    } cases[] = {
        {set_aside_name("b_preparata.png", ended), true, false},
        {set_aside_name("ritorno.txt", self), true, false},
        {temp_file_name("ritorno.txt", ended), true, true},
        {temp_file_name("b_preparata.svg", self), true, true},
        {set_aside_name("ritorno.txt", live), false, false},
        {temp_file_name("impostazioni.txt", ended), false, false},
        {set_aside_name(long_name, ended), false, false},
        {"b_preparata.png", false, false},
        {"ritorno.txt", false, false},
    };
    auto ours = [](const std::string& target) {
        return target == "ritorno.txt" || target.ends_with("_preparata.png") ||
               target.ends_with("_preparata.svg");
    };
    for (SetAside set_aside : {SetAside::Go, SetAside::Stay}) {
        SCOPED_TRACE(set_aside == SetAside::Go ? "kept ones go" : "kept ones stay");
        const fs::path dir = made_folder("leftovers");
        for (const Case& c : cases) {
            write_file(dir / c.name, c.name);
        }
        const fs::path folder = dir / temp_file_name("ritorno.txt", temp_token(dead, 9, 0x00ff));
        fs::create_directories(folder);
        EXPECT_TRUE(remove_leftovers_of(dir, ours, set_aside));
        for (const Case& c : cases) {
            const bool gone = set_aside == SetAside::Go ? c.gone : c.gone_set_aside;
            EXPECT_EQ(fs::exists(dir / c.name), !gone) << c.name;
        }
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

}  // namespace
}  // namespace pelorin
