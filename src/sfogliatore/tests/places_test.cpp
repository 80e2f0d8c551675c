#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "src/sfogliatore/file_chooser.h"
#include "src/sfogliatore/tests/chooser_fixture.h"

namespace pelorin {
namespace {

using testing::ScratchHome;

using Listed = std::vector<std::pair<std::string, fs::path>>;

Listed listed(const std::vector<Place>& places) {
    Listed out;
    for (const Place& p : places) {
        out.emplace_back(p.label, p.path);
    }
    return out;
}

class Places : public ScratchHome {};

TEST_F(Places, PersonalFoldersInTheirEnglishOrItalianNames) {
    for (const char* f :
         {"Desktop", "Scrivania", "Immagini", "Documenti", "Downloads", "Scaricati"}) {
        fs::create_directories(home_ / f);
    }
    touch(home_ / "Dropbox");  // a file, not a folder
    Listed got = listed(collect_places(home_, {}));
    Listed want = {{"Cartella personale", home_},     {"Desktop", home_ / "Desktop"},
                   {"Immagini", home_ / "Immagini"},  {"Documenti", home_ / "Documenti"},
                   {"Download", home_ / "Downloads"}, {"Disco (/)", "/"}};
    EXPECT_EQ(got, want);

    fs::remove_all(home_ / "Desktop");
    fs::create_directories(home_ / "Pictures");
    got = listed(collect_places(home_, {}));
    EXPECT_EQ(got[1], (std::pair<std::string, fs::path>{"Desktop", home_ / "Scrivania"}));
    EXPECT_EQ(got[2], (std::pair<std::string, fs::path>{"Immagini", home_ / "Pictures"}));
}

TEST_F(Places, MountedDrivesUnderTheirRoots) {
    fs::path media = root_ / "media";
    fs::path mnt = root_ / "mnt";
    fs::create_directories(media / "anna" / "USB");
    fs::create_directories(media / "anna" / "SD");
    fs::create_directories(media / "bob");  // empty: listed itself
    touch(media / "nota.txt");
    fs::create_directories(mnt / "disco" / "dentro");  // listed itself under a plain root
    std::vector<MountRoot> roots = {
        {media, true}, {mnt, false}, {root_ / "Volumes", false}};  // the last one is missing

    Listed got = listed(collect_places(home_, roots));
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].first, "Cartella personale");
    EXPECT_EQ(got[1].first, "Disco (/)");
    Listed mounts(got.begin() + 2, got.end());
    // Listing order is the system's; compare as sets, but /media before /mnt.
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts.back(), (std::pair<std::string, fs::path>{"disco", mnt / "disco"}));
    std::sort(mounts.begin(), mounts.end());
    Listed want = {{"SD", media / "anna" / "SD"},
                   {"USB", media / "anna" / "USB"},
                   {"bob", media / "bob"},
                   {"disco", mnt / "disco"}};
    EXPECT_EQ(mounts, want);
}

// The list is taken from the file system at most about once a second: a
// drive mounted meanwhile shows up at the next refresh, not every frame.
// The second counts from the end of the checks: with a drive that answers
// only after 1.5 s, the frames in between use the list already taken.
TEST_F(Places, ListIsCachedForAboutASecondAfterTheChecks) {
    fs::path mounts = root_ / "mnt";
    fs::create_directories(mounts / "USB");
    const std::vector<MountRoot> roots = {{mounts, false}};
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds check_time;  // how long one build takes
        std::chrono::milliseconds next_frame;  // from the start of the first
        bool built_again;
    };
    const std::vector<Case> cases = {
        {0ms, 900ms, false},     {0ms, 1000ms, true},    {1500ms, 1600ms, false},
        {1500ms, 2400ms, false}, {1500ms, 2500ms, true}, {5000ms, 5001ms, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(mounts / "ZZ");
        auto t0 = std::chrono::steady_clock::now();
        auto time = t0;
        PlacesCache cache;
        int calls = 0;
        cache.clock = [&] {
            // Every second reading of a build is taken after its checks.
            return ++calls % 2 == 0 ? time + c.check_time : time;
        };
        EXPECT_EQ(cache.get(home_, roots).back().label, "USB");
        fs::create_directories(mounts / "ZZ");
        time = t0 + c.next_frame;
        calls = 0;
        size_t want = c.built_again ? 4u : 3u;
        EXPECT_EQ(cache.get(home_, roots).size(), want)
            << c.check_time.count() << " ms checks, frame at " << c.next_frame.count();
    }
}

TEST(SameFolder, ComparesByComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"/home/anna/", "/home/anna", true},  {"/home//anna", "/home/anna", true},
        {"/home/./anna", "/home/anna", true}, {"/home/anna", "/home/ann", false},
        {"home/anna", "/home/anna", false},   {"/", "/", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_folder(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace pelorin
