// Leftovers on a file system that cannot tell one file's storage from
// another's: FAT, as fstatfs says here. A power cut between a rename's two
// entry writes leaves the temporary name on its target's clusters; once the
// target changes (saved again, deleted, copied over), those clusters are
// free or another file's, and no later look can tell. So no sweep removes a
// leftover temporary name there, whatever became of its target, and a
// recovery still tells whether the cut rename happened.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/base/tests/dead_pid.h"
#include "src/base/tests/scratch.h"
#include "src/base/tests/watched_calls.h"
#include "src/scrittura/replace_journal.h"
#include "src/scrittura/shared_folder.h"
#include "src/scrittura/shared_storage.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

// A folder that says it is on FAT until the end of the scope.
struct FatFolder {
    fs::path dir;
    explicit FatFolder(const std::string& name) : dir(fs::canonical(made_folder(name))) {
        watched::fat_under() = dir.native();
    }
    ~FatFolder() { watched::fat_under().clear(); }
};

// Every file's time moved back by `hours`, keeping which are equal.
void shift_back(const fs::path& dir, int hours) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::last_write_time(entry.path(),
                            fs::last_write_time(entry.path()) - std::chrono::hours(hours));
    }
}

// `twin` as a cut leaves it: a second entry of `file`, with its bytes and
// time.
void make_twin(const fs::path& file, const fs::path& twin) {
    write_file(twin, read_file(file));
    fs::last_write_time(twin, fs::last_write_time(file));
}

// A child that runs until `end`.
struct RunningProcess {
    pid_t pid = ::fork();
    RunningProcess() {
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~RunningProcess() { end(); }
};

// What happens to a picture after a cut left its temporary name on its
// clusters, before a sweep looks at that name hours later. The change runs
// while `running` is the process the name bears.
struct Fate {
    const char* what;
    bool name_of_running_process;
    std::function<void(const fs::path& picture)> change;
};

const std::vector<Fate> FATES = {
    {"left as it is", false, [](const fs::path&) {}},
    {"saved again at once", false,
     [](const fs::path& picture) { ASSERT_TRUE(write_file_whole(picture, "foto di nuovo")); }},
    {"saved again by the program that was cut, still running", true,
     [](const fs::path& picture) { ASSERT_TRUE(write_file_whole(picture, "foto di nuovo")); }},
    {"deleted by a file manager, other photos copied in", false,
     [](const fs::path& picture) {
         fs::remove(picture);
         for (int i = 0; i < 3; ++i) {
             write_file(picture.parent_path() / ("copiata_" + std::to_string(i) + ".jpg"),
                        "copia " + std::to_string(i));
         }
     }},
    {"another photo copied over it", false,
     [](const fs::path& picture) { write_file(picture, "un'altra foto"); }},
};

// The sweeps that may meet the name later: a save of its picture, a batch
// writing there, the start-up sweep of a folder and a shared folder's.
struct Sweep {
    const char* what;
    std::function<void(const fs::path& dir)> run;
};

const std::vector<Sweep> SWEEPS = {
    {"a save", [](const fs::path& dir) { ASSERT_TRUE(write_file_whole(dir / "foto.png", "ora")); }},
    {"a batch",
     [](const fs::path& dir) {
         StaleTemps stale;
         for (const char* name : {"altra.png", "foto.png"}) {
             ASSERT_TRUE(write_file_whole(dir / name, "ora", 0666, DiskFlush::Yes,
                                          Existing::Replace, &stale));
         }
     }},
    {"the start-up sweep", [](const fs::path& dir) { remove_stale_temp_files(dir); }},
    {"a shared folder's sweep",
     [](const fs::path& dir) {
         remove_leftovers_of(
             dir, [](const std::string& name) { return name == "foto.png"; }, SetAside::Go);
     }},
};

TEST(LeftoversOnFat, NoSweepRemovesATemporaryNameWhateverBecameOfItsPicture) {
    for (const Fate& fate : FATES) {
        for (const Sweep& sweep : SWEEPS) {
            SCOPED_TRACE(std::string(fate.what) + ", then " + sweep.what);
            const FatFolder fat("fat");
            const fs::path picture = fat.dir / "foto.png";
            write_file(picture, "foto");
            RunningProcess running;
            const long pid = fate.name_of_running_process ? running.pid : dead_pid();
            const fs::path twin = fat.dir / temp_file_name("foto.png", temp_token(pid, 1, 0xab));
            const fs::path half = fat.dir / temp_file_name("foto.png", temp_token(pid, 2, 0xac));
            make_twin(picture, twin);
            write_file(half, "foto a me");  // a write cut before its rename
            fate.change(picture);
            running.end();
            shift_back(fat.dir, 3);
            sweep.run(fat.dir);
            EXPECT_TRUE(fs::exists(twin));
            EXPECT_TRUE(fs::exists(half));
        }
    }
}

// A hand-off's files as a cut leaves them on FAT, and the recovery at the
// next start: a new file whose temporary name is still there beside it, on
// its storage, was renamed, and the replacement is finished back to the
// older files, or forward once the announcement had taken its name. No
// temporary name goes; the one on its target's storage is kept apart; the
// second names go once the recovery is done, and a send then goes through.
TEST(LeftoversOnFat, ARecoveryTellsARenameCutBetweenItsTwoEntryWrites) {
    const std::vector<std::string> names = {"a.png", "a.svg", "annuncio.txt"};
    const std::map<std::string, std::string> older = {
        {"a.png", "png prima"}, {"a.svg", "svg prima"}, {"annuncio.txt", "annuncio prima"}};
    const std::map<std::string, std::string> newer = {
        {"a.png", "png dopo"}, {"a.svg", "svg dopo"}, {"annuncio.txt", "annuncio dopo"}};
    struct Cut {
        const char* what;
        int renamed;  // the files renamed before the cut; the last of them is cut
        bool announcement_gone;
    };
    const Cut cuts[] = {
        {"before any name changed", 0, false},
        {"after the announcement went", 0, true},
        {"between the picture's two entry writes", 1, true},
        {"between the drawing's two entry writes", 2, true},
        {"between the announcement's two entry writes", 3, true},
    };
    const std::string token = temp_token(dead_pid(), 5, 0xcd);
    auto is_ours = [&](const std::string& name) {
        return name == ".diario" || std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const FatFolder fat("invio");
        const fs::path& dir = fat.dir;
        std::vector<JournalEntry> entries;
        std::vector<fs::path> temps;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            const fs::path target = dir / name;
            const fs::path kept = dir / set_aside_name(name, token);
            const fs::path temp = dir / temp_file_name(name, token);
            write_file(target, older.at(name));
            write_file(kept, older.at(name));  // a copy: FAT has no links
            write_file(temp, newer.at(name));
            entries.push_back({target, kept, temp});
            temps.push_back(temp);
            if (static_cast<int>(i) < cut.renamed) {
                fs::rename(temp, target);
            }
            if (static_cast<int>(i) + 1 == cut.renamed) {
                make_twin(target, temp);
            }
        }
        if (cut.announcement_gone && cut.renamed < 3) {
            fs::remove(dir / "annuncio.txt");
        }
        write_file(dir / ".diario", journal_text(dir, entries));
        shift_back(dir, 3);

        const SharedFolder shared{dir, ".blocco", ".diario", is_ours};
        tidy_shared_folder(shared);
        const std::map<std::string, std::string>& sent = cut.renamed == 3 ? newer : older;
        for (const std::string& name : names) {
            EXPECT_EQ(read_file(dir / name), sent.at(name)) << name;
        }
        // Every temporary name the cut left stays: the files renamed whole
        // before it have none.
        std::vector<std::string> left = {".blocco"};
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            left.push_back(names[i]);
            if (i + 1 >= cut.renamed) {
                left.push_back(temps[i].filename().string());
                EXPECT_EQ(kept_apart(temps[i]), i + 1 == cut.renamed) << names[i];
            }
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(names_in(dir), left);

        Result<Done> sent_again = replace_in_shared_folder(
            shared, {}, std::chrono::milliseconds(0), [] { return Result<Done>(Done{}); },
            {{dir / "a.png", "png poi", AsideOf::Followed, "", ""},
             {dir / "a.svg", "svg poi", AsideOf::Followed, "", ""},
             {dir / "annuncio.txt", "annuncio poi", AsideOf::Followed, "", ""}});
        ASSERT_TRUE(sent_again.ok()) << sent_again.error();
        EXPECT_EQ(read_file(dir / "annuncio.txt"), "annuncio poi");
        EXPECT_EQ(names_in(dir), left);
    }
}

}  // namespace
}  // namespace pelorin
