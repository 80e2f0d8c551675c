// A run's listing of a folder answers which spellings hold a name without
// listing the folder again, while it knows the name under some spelling.
// Counted calls, not time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/tests/counted_listings.h"
#include "src/base/tests/scratch.h"
#include "src/scrittura/listed_folders.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

std::string ascii_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

TEST(ListedFolders, ListsAgainOnlyForANameKnownUnderNoSpelling) {
    const fs::path dir = made_folder("elenco");
    write_file(dir / "Foto.png", "x");
    write_file(dir / "altra.png", "x");
    ListedFolders listed;
    struct Step {
        const char* made_meanwhile;  // by another program, "" none
        const char* written;         // by the run itself, "" none
        const char* asked;
        std::vector<std::string> names;
        long listings;  // of the folder so far
    };
    const Step steps[] = {
        {"", "", "Foto.png", {"Foto.png"}, 1},
        {"", "", "FOTO.png", {"Foto.png"}, 1},
        {"", "", "altra.png", {"altra.png"}, 1},
        {"Nuova.png", "", "nuova.png", {"Nuova.png"}, 2},
        {"", "scritta.png", "SCRITTA.png", {"scritta.png"}, 2},
        {"", "", "manca.png", {}, 3},
    };
    counted::clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.asked);
        if (*step.made_meanwhile != '\0') {
            write_file(dir / step.made_meanwhile, "x");
        }
        if (*step.written != '\0') {
            write_file(dir / step.written, "x");
            note_made_name(listed, dir / step.written, ascii_key);
        }
        const Result<std::vector<std::string>> names =
            listed_names_of(dir / step.asked, ascii_key, listed);
        ASSERT_TRUE(names.ok()) << names.error();
        EXPECT_EQ(names.value(), step.names);
        EXPECT_EQ(counted::listings_of(dir), step.listings);
    }
}

}  // namespace
}  // namespace pelorin
