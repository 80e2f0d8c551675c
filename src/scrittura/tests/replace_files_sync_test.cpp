// Several files replaced as one, their flushes watched: the announcement
// takes its name only once every other name changed so far is on the disk,
// and a power cut can then never leave it beside files of another write.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "src/base/tests/scratch.h"
#include "src/base/tests/watched_calls.h"
#include "src/scrittura/replace_files.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using watched::calls;

const auto* const scratch = register_scratch(false);

// The names of `dir` whose last change, among the first `upto` calls, a
// power cut would find on the disk, as a FAT driver writes them: a name a
// file was renamed to once the file itself is flushed, then the folder (the
// file's entry is written only with the file); a removed name once the
// folder is flushed.
std::map<std::string, bool> changes_on_disk(const std::vector<std::string>& seen, size_t upto,
                                            const fs::path& dir) {
    struct Change {
        bool removal = false;
        bool file_flushed = false;
        bool on_disk = false;
    };
    std::map<std::string, Change> changes;
    const std::string folder = dir.native();
    auto name_in_folder = [&folder](const std::string& path) -> std::string {
        if (path.rfind(folder + "/", 0) != 0) {
            return {};
        }
        return path.substr(folder.size() + 1);
    };
    for (size_t i = 0; i < upto && i < seen.size(); ++i) {
        const std::string& call = seen[i];
        const std::string op = call.substr(0, call.find(' '));
        const std::string last = call.substr(call.rfind(' ') + 1);
        if (op == "rename" && !name_in_folder(last).empty()) {
            changes[name_in_folder(last)] = Change{};
        } else if (op == "unlink" && !name_in_folder(last).empty()) {
            changes[name_in_folder(last)] = Change{true};
        } else if (op == "fsync" && last == folder) {
            for (auto& [name, change] : changes) {
                change.on_disk = change.on_disk || change.removal || change.file_flushed;
            }
        } else if (op == "fsync" && changes.count(name_in_folder(last))) {
            changes[name_in_folder(last)].file_flushed = true;
        }
    }
    std::map<std::string, bool> on_disk;
    for (const auto& [name, change] : changes) {
        on_disk[name] = change.on_disk;
    }
    return on_disk;
}

// Where the first call of `op` on a path ending in "/`name`" is, from `from` on.
size_t call_at(const std::vector<std::string>& seen, const std::string& op, const std::string& name,
               size_t from = 0) {
    for (size_t i = from; i < seen.size(); ++i) {
        if (seen[i].rfind(op + " ", 0) == 0 && seen[i].ends_with("/" + name)) {
            return i;
        }
    }
    return seen.size();
}

// A picture replaced, a new one, an older drawing that goes and the
// announcement: once as a whole, the drawing's going last before the
// announcement, and once with the announcement's rename failing, the new
// file last, which brings the older files back and takes the new one away.
// Either way, when the announcement takes its name (a new one or the older
// one back), every other name changed is on the disk, as the announcement's
// own going is before any other name changes; and once it is over, every
// change is, down to the second names' and the journal's going.
TEST(ReplaceFilesSync, TheAnnouncementTakesItsNameOnlyAfterEveryOtherIsOnTheDisk) {
    const struct {
        const char* what;
        std::vector<std::string> order;  // before the announcement
        const char* failing;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"replaced",
         {"a.png", "nuovo.png", "a.svg"},
         "",
         {{"a.png", "png dopo"}, {"nuovo.png", "nuovo"}, {"annuncio.txt", "annuncio dopo"}}},
        {"brought back",
         {"a.png", "a.svg", "nuovo.png"},
         "/annuncio.txt",
         {{"a.png", "png prima"}, {"a.svg", "svg prima"}, {"annuncio.txt", "annuncio prima"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = fs::canonical(made_folder("sync"));
        write_file(dir / "a.png", "png prima");
        write_file(dir / "a.svg", "svg prima");
        write_file(dir / "annuncio.txt", "annuncio prima");
        const std::map<std::string, FileReplacement> each = {
            {"a.png", {dir / "a.png", "png dopo", AsideOf::Followed, "PNG: ", "PNG: "}},
            {"nuovo.png", {dir / "nuovo.png", "nuovo", AsideOf::Followed, "Nuovo: ", "Nuovo: "}},
            {"a.svg", {dir / "a.svg", std::nullopt, AsideOf::Name, "SVG: ", "SVG: "}},
        };
        std::vector<FileReplacement> files;
        for (const std::string& name : c.order) {
            files.push_back(each.at(name));
        }
        files.push_back(
            {dir / "annuncio.txt", "annuncio dopo", AsideOf::Followed, "Annuncio: ", "Annuncio: "});
        calls().clear();
        watched::failing_rename_to() = c.failing;
        Result<Done> replaced = replace_files(dir / ".diario", files);
        watched::failing_rename_to().clear();
        const std::vector<std::string> seen = calls();
        EXPECT_EQ(replaced.ok(), std::string(c.failing).empty());

        SCOPED_TRACE(::testing::PrintToString(seen));

        const size_t gone = call_at(seen, "unlink", "annuncio.txt");
        ASSERT_LT(gone, seen.size());
        const size_t next = call_at(seen, "rename", "a.png", gone);
        EXPECT_TRUE(changes_on_disk(seen, next, dir)["annuncio.txt"]);

        const size_t announced = call_at(seen, "rename", "annuncio.txt", gone);
        ASSERT_LT(announced, seen.size());
        for (const auto& [name, on_disk] : changes_on_disk(seen, announced, dir)) {
            EXPECT_TRUE(on_disk) << name << " when the announcement takes its name";
        }
        // The second names and the journal too, which would otherwise stay
        // on a FAT disk naming clusters given back.
        for (const auto& [name, on_disk] : changes_on_disk(seen, seen.size(), dir)) {
            EXPECT_TRUE(on_disk) << name << " at the end";
        }
        std::map<std::string, std::string> now;
        for (const std::string& name : names_in(dir)) {
            now[name] = read_file(dir / name);
        }
        EXPECT_EQ(now, c.after);
    }
}

}  // namespace
}  // namespace pelorin
