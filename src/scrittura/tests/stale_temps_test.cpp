// The leftovers of killed writers, cleaned for a run of writes from one
// listing of each folder: the same files go as when every write lists its
// folder, as a single save does. Counted calls, not time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/base/tests/counted_listings.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

TEST(StaleTemps, ARunListsEachFolderOnceAndRemovesWhatEachWriteWould) {
    const std::string dead = std::to_string(dead_pid());
    const std::string live = std::to_string(static_cast<long>(::getpid()));
    // A name so long that its temporary names cut it.
    const std::string longest(FILE_NAME_MAX - 4, 'l');
    const std::string long_target = longest + ".png";
    struct Leftover {
        std::string name;
        bool aged;
    };
    const std::vector<Leftover> leftovers = {
        {"a.png." + dead + "-1-abcd.tmp", true},
        {"a.png." + dead + "-2-abcd.tmp", false},  // fresh: maybe a live writer's elsewhere
        {"a.png." + live + "-3-abcd.tmp", true},   // this process's
        {"b.png." + dead + "-4-abcd.tmp", true},
        {"b.png." + dead + "-5-abcd.tmp.bak", true},
        {"altra.png." + dead + "-6-abcd.tmp", true},  // a target no write here names
        {temp_file_name(long_target, dead + "-7-abcd"), true},
        {temp_file_name(long_target, dead + "-8-abcd"), false},
    };
    const std::vector<std::string> targets = {"a.png", "b.png", "c.png", long_target};
    std::vector<std::string> want = {
        "a.png",
        "a.png." + dead + "-2-abcd.tmp",
        "a.png." + live + "-3-abcd.tmp",
        "altra.png." + dead + "-6-abcd.tmp",
        "b.png",
        "b.png." + dead + "-5-abcd.tmp.bak",
        "c.png",
        long_target,
        temp_file_name(long_target, dead + "-8-abcd"),
    };
    std::sort(want.begin(), want.end());

    struct Case {
        const char* what;
        bool one_run;
        size_t listings;
    };
    for (const Case& c :
         {Case{"each write alone", false, targets.size()}, Case{"one run of writes", true, 1}}) {
        SCOPED_TRACE(c.what);
        const fs::path dir = made_folder(c.one_run ? "once" : "each");
        for (const Leftover& l : leftovers) {
            write_file(dir / l.name, "x");
            if (l.aged) {
                age_file(dir / l.name);
            }
        }
        StaleTemps stale;
        counted::clear();
        for (const std::string& target : targets) {
            ASSERT_TRUE(write_file_whole(dir / target, "nuovo", 0666, DiskFlush::No,
                                         Existing::Replace, c.one_run ? &stale : nullptr)
                            .ok())
                << target;
        }
        EXPECT_EQ(counted::listings_of(dir), static_cast<long>(c.listings));
        EXPECT_EQ(names_in(dir), want);
    }
}

}  // namespace
}  // namespace pelorin
