// Power cuts under a real FAT driver: a user-mode kernel writes through
// Pelorin's calls onto two FAT32 sticks (one mounted with "flush") and is
// killed, after which every file reported written must be on each stick at
// its name, whole, and nothing else there. The FAT driver ties a renamed
// file to its new entry only when the file itself is written back, half a
// minute later unless flushed, while it frees a replaced file's clusters at
// once.
//
// - Saves over foto.png, a new nuova.png, one into two folders the save
//   makes, a batch, a hand-off and the settings; cut a second after all of
//   it reported success.
// - Saves into folders another program made moments before (see
//   fat_new_folders_scenario.h): those that a sync wrote back, those it did
//   not, and three new levels e/f/g. The driver writes such a folder's
//   entries only with the folder above, so unless that is flushed too the
//   picture is found under its temporary name, or not at all.
// - A save held between the flush of the file at its name and that of its
//   folder, and cut there, then saved again the next day (see
//   fat_leftovers_scenario.h), and once more hours after that: the cut
//   leaves the temporary name on the file's own clusters, and a clean-up
//   that takes it for a leftover frees them under the file at its name,
//   which fsck then finds on free clusters (or the driver turns the stick
//   read-only); once the target has changed (the next save, or a file
//   manager deleting it or copying over it and then copying photos in),
//   those clusters are free or another file's, and touching that leftover
//   at all does the same, however long after. So the same cut is followed
//   also by saves at once, by saves while processes bear the held ones'
//   ids, and by a file manager's work before the saves. The held
//   processes' temporary names may stay, and fsck may speak of them; of
//   nothing else. A hand-off held and cut the same way must come back
//   whole, the earlier send or the held one, never a mix.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/base/tests/scratch.h"
#include "src/base/tests/user_mode_linux.h"
#include "src/pagine/tests/fat_leftovers_scenario.h"
#include "src/pagine/tests/fat_new_folders_scenario.h"
#include "src/pagine/tests/fat_power_cut_scenario.h"
#include "src/pagine/tests/fat_stick_reading.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using namespace fat_power_cut;
using Files = std::map<std::string, std::string>;

const auto* const scratch = register_scratch(false);

const char* const STICKS[] = {"fat0", "fat1"};

const char* stick_kind(size_t i) {
    return i == 0 ? "stick mounted plainly" : "stick mounted with flush";
}

// The sticks' images in `dir`, made with `sectors` sectors a cluster.
std::vector<fs::path> make_sticks(const fs::path& dir, int sectors, int kilobytes) {
    std::vector<fs::path> images;
    for (const char* stick : STICKS) {
        fs::create_directories(dir / stick);
        images.push_back(dir / (std::string(stick) + ".img"));
        if (std::string failed = make_image(images.back(), sectors, kilobytes); !failed.empty()) {
            ADD_FAILURE() << failed;
            return {};
        }
    }
    return images;
}

// FAT32 with 4 KiB clusters, as sticks come: it takes 65525 clusters and
// more, so some 260 MB of image, nearly all of it never written.
std::vector<fs::path> make_real_sticks(const fs::path& dir) {
    return make_sticks(dir, 8, 270000);
}

// Boots the writer for `scenario` on the sticks and cuts the power `after`
// it printed `line`. The console, for messages.
std::string boot(const fs::path& dir, const std::vector<fs::path>& images,
                 const std::string& scenario, const std::string& line, std::chrono::seconds after) {
    UserModeLinux kernel(dir, images, FAT_POWER_CUT_WRITER, {dir.string(), scenario});
    if (!kernel.started()) {
        ADD_FAILURE() << kernel.why_not();
        return {};
    }
    const bool seen = kernel.wait_for_line(line, std::chrono::seconds(240));
    std::this_thread::sleep_for(after);
    kernel.cut_power();
    const std::string console = kernel.console();
    EXPECT_TRUE(seen) << scenario << ": " << console;
    return console;
}

// Each line of the writer telling of a failed call is a failure here, and
// so is each complaint of the FAT driver (the quiet kernel prints only its
// errors): it found clusters that are not what a file's entry says.
void expect_no_failure(const std::string& console) {
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with(FAILED)) << line;
        EXPECT_EQ(line.find("FAT-fs ("), std::string::npos) << line;
    }
}

void expect_fsck_clean(const fs::path& image, const fs::path& dir,
                       const std::set<std::string>& forgiven = {}) {
    ToolRun checked = run_tool({"fsck.fat", "-n", image.string()}, dir / "fsck.txt");
    ASSERT_NE(checked.status, 127) << "fsck.fat (package dosfstools) missing";
    EXPECT_EQ(damage_seen(checked.output, forgiven), std::vector<std::string>{}) << checked.output;
}

// Every file reported is found whole, and nothing else is found.
void expect_files(const Files& found, const Files& reported) {
    for (const auto& [name, bytes] : reported) {
        auto at = found.find(name);
        if (at == found.end()) {
            ADD_FAILURE() << name << " is missing";
        } else if (at->second != bytes) {
            ADD_FAILURE() << name << " holds " << shown(at->second) << ", not " << shown(bytes);
        }
    }
    for (const auto& [name, bytes] : found) {
        EXPECT_TRUE(reported.count(name)) << name << " is there too: " << shown(bytes);
    }
}

TEST(FatPowerCut, EveryFileReportedWrittenIsOnTheStickAfterTheCut) {
    const fs::path dir = made_folder("taglio");
    // FAT32 with one sector a cluster: small files span many clusters.
    const std::vector<fs::path> images = make_sticks(dir, 1, 40000);
    ASSERT_EQ(images.size(), 2u);
    boot(dir, images, "salvataggi", ALL_REPORTED, std::chrono::seconds(1));
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(stick_kind(i));
        expect_fsck_clean(images[i], dir);
        expect_files(files_on(images[i], dir), reported_files(dir / STICKS[i]));
    }
}

TEST(FatPowerCut, SavesIntoFoldersAnotherProgramJustMadeAreOnTheStickAfterTheCut) {
    const fs::path dir = made_folder("cartelle");
    const std::vector<fs::path> images = make_real_sticks(dir);
    ASSERT_EQ(images.size(), 2u);
    expect_no_failure(boot(dir, images, "cartelle", ALL_REPORTED, std::chrono::seconds(1)));
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(stick_kind(i));
        expect_fsck_clean(images[i], dir);
        expect_files(files_on(images[i], dir), fat_new_folders::reported_files());
    }
}

// The temporary files on the stick whose first cluster is their target's:
// what a cut between a rename's two entry writes leaves. By their path in
// the image.
std::set<std::string> leftovers_on_their_targets(const fs::path& image, const fs::path& dir) {
    std::set<std::string> found;
    for (const std::string& path : listed_files(image, dir)) {
        const size_t slash = path.rfind('/');
        std::optional<TokenName> read = read_leftover_name(path.substr(slash + 1));
        if (!read || read->set_aside || !read->target_name) {
            continue;
        }
        const std::string target = path.substr(0, slash + 1) + *read->target_name;
        const unsigned long cluster = first_cluster(image, path, dir);
        if (cluster != 0 && cluster == first_cluster(image, target, dir)) {
            found.insert(path.substr(3));
        }
    }
    return found;
}

// Which send of `sends` the files are, as text: "send N", or each file's
// state against the first two.
std::string which_send(const Files& files, const std::vector<Files>& sends) {
    for (size_t i = 0; i < sends.size(); ++i) {
        if (files == sends[i]) {
            return "send " + std::to_string(i);
        }
    }
    std::string text = "a mix:";
    std::set<std::string> names;
    for (const auto& send : sends) {
        for (const auto& [name, bytes] : send) {
            names.insert(name);
        }
    }
    for (const auto& [name, bytes] : files) {
        names.insert(name);
    }
    for (const std::string& name : names) {
        auto at = files.find(name);
        text += "\n  " + name + ": ";
        if (at == files.end()) {
            text += "missing";
            continue;
        }
        std::string of;
        for (size_t i = 0; i < sends.size(); ++i) {
            auto in = sends[i].find(name);
            if (in != sends[i].end() && in->second == at->second) {
                of += (of.empty() ? "of send " : ", ") + std::to_string(i);
            }
        }
        text += of.empty() ? shown(at->second) : of;
    }
    return text;
}

// The temporary names on the stick that the first boot's held processes
// made, by their path in the image. Where the file system cannot tell one
// file's storage from another's such a name may stay for good: it may
// have shared its target's clusters, which are free or another file's by
// now. Nothing else may be there besides the files reported.
std::set<std::string> held_leftovers(const fs::path& image, const fs::path& dir) {
    std::set<std::string> found;
    for (const std::string& path : listed_files(image, dir)) {
        std::optional<TokenName> read = read_leftover_name(path.substr(path.rfind('/') + 1));
        if (read && !read->set_aside && read->pid >= fat_leftovers::HELD_PID_FIRST) {
            found.insert(path.substr(3));
        }
    }
    return found;
}

// The first boot of the days-after tests: every save and send held
// between two of its writes, and the power cut there. Whether every
// writer was held.
bool hold_and_cut(const fs::path& dir, const std::vector<fs::path>& images) {
    expect_no_failure(boot(dir, images, "fermo", fat_leftovers::ALL_HELD, std::chrono::seconds(0)));
    if (::testing::Test::HasFailure()) {
        return false;
    }
    // Else the cut came elsewhere, and the days after test nothing.
    const std::set<std::string> left = leftovers_on_their_targets(images[0], dir);
    for (const std::string& placed : fat_leftovers::placed_when_held()) {
        EXPECT_TRUE(
            std::any_of(left.begin(), left.end(),
                        [&](const std::string& name) { return name.starts_with(placed + "."); }))
            << placed << " is not left under its temporary name too on the stick mounted plainly";
    }
    return true;
}

// After the second boot `second` every file reported is on each stick
// whole, and each hand-off folder tidied without a send holds one send
// whole; the held processes' temporary names may be there besides, and
// fsck may speak of them, of nothing else.
void expect_whole_after(const fs::path& dir, const std::vector<fs::path>& images,
                        const fat_leftovers::SecondBoot& second) {
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(stick_kind(i));
        const std::set<std::string> left = held_leftovers(images[i], dir);
        expect_fsck_clean(images[i], dir, left);
        const fs::path stick = dir / STICKS[i];
        Files found = files_on(images[i], dir);
        std::erase_if(found, [&](const auto& file) { return left.count(file.first); });
        for (const fat_leftovers::HeldSend& held : fat_leftovers::HELD_SENDS) {
            if (held.sent_again) {
                continue;
            }
            const std::string prefix = std::string(held.folder) + "/";
            Files tidied;
            for (auto it = found.begin(); it != found.end();) {
                it = it->first.starts_with(prefix) ? (tidied.insert(*it), found.erase(it))
                                                   : std::next(it);
            }
            const std::vector<Files> sends = fat_leftovers::tidied_sends(stick, held.folder);
            EXPECT_TRUE(tidied == sends[0] || tidied == sends[1])
                << prefix << " holds " << which_send(tidied, sends);
        }
        expect_files(found, fat_leftovers::reported_files(stick, second));
    }
}

// Whether a photo the file manager copied starts on a cluster that a held
// leftover names.
bool photo_on_leftovers_cluster(const fs::path& image, const fs::path& dir,
                                const std::set<std::string>& left) {
    std::set<unsigned long> named;
    for (const std::string& path : left) {
        named.insert(first_cluster(image, "::/" + path, dir));
    }
    named.erase(0);
    for (int i = 0; i < fat_leftovers::COPIED_PHOTOS; ++i) {
        if (named.count(first_cluster(image, "::/" + fat_leftovers::copied_photo(i), dir))) {
            return true;
        }
    }
    return false;
}

TEST(FatPowerCut, SavesAfterACutBetweenARenamesTwoEntryWritesAreWhole) {
    const fs::path dir = made_folder("giorno_dopo");
    const std::vector<fs::path> images = make_real_sticks(dir);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_TRUE(hold_and_cut(dir, images)) << "the first boot did not hold every writer";
    expect_no_failure(boot(dir, images, fat_leftovers::A_DAY_LATER.scenario,
                           fat_leftovers::DAY_OVER, std::chrono::seconds(1)));
    expect_whole_after(dir, images, fat_leftovers::A_DAY_LATER);
}

// The same cut, and then the target changes before a sweep could see its
// leftover on its clusters: saved again at once, while a process bears the
// leftover's id, or deleted or overwritten by a file manager that copies
// photos in after. Each second boot starts from the sticks as the cut left
// them.
TEST(FatPowerCut, SavesAfterTheTargetOfACutsLeftoverChangedAreWhole) {
    const fs::path dir = made_folder("cambiati");
    const std::vector<fs::path> images = make_real_sticks(dir);
    ASSERT_EQ(images.size(), 2u);
    ASSERT_TRUE(hold_and_cut(dir, images)) << "the first boot did not hold every writer";
    auto kept = [](const fs::path& image) { return fs::path(image.string() + ".fermo"); };
    for (const fs::path& image : images) {
        ASSERT_EQ(copy_image(image, kept(image)), "");
    }
    for (const fat_leftovers::SecondBoot& second : fat_leftovers::TARGETS_CHANGED_FIRST) {
        SCOPED_TRACE(second.scenario);
        for (const fs::path& image : images) {
            ASSERT_EQ(copy_image(kept(image), image), "");
        }
        expect_no_failure(
            boot(dir, images, second.scenario, fat_leftovers::DAY_OVER, std::chrono::seconds(1)));
        expect_whole_after(dir, images, second);
        // Else the photos took none of the clusters freed under the
        // leftovers, and the file manager's work tests nothing.
        if (second.mornings[0].file_manager) {
            EXPECT_TRUE(photo_on_leftovers_cluster(images[0], dir, held_leftovers(images[0], dir)))
                << "no photo copied onto the stick mounted plainly took a leftover's clusters";
        }
    }
}

}  // namespace
}  // namespace pelorin
