// How often a batch lists its folders: once per folder and run, however
// many files it writes there, so a long batch costs in proportion to its
// length. Counted calls, not time.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/base/tests/counted_listings.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"
#include "src/pagine/batch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

BatchJob png_job(const std::vector<fs::path>& paths, const fs::path& out, bool overwrite) {
    BatchJob job;
    job.paths = paths;
    job.output_folder = out;
    job.overwrite = overwrite;
    job.errors = std::make_shared<BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    return job;
}

// A batch run again into the folder that holds its outputs, replacing them
// or writing beside them: the listings do not grow with the files, and the
// names and bytes are those the first run wrote.
TEST(BatchListings, ARunAgainListsItsFoldersAsOftenForThreeFilesAsForThirty) {
    for (bool overwrite : {false, true}) {
        std::map<int, size_t> listings;
        for (int files : {3, 30}) {
            SCOPED_TRACE((overwrite ? "replacing, " : "not replacing, ") + std::to_string(files) +
                         " files");
            const fs::path dir =
                made_folder("rerun" + std::to_string(files) + (overwrite ? "s" : "n"));
            std::vector<fs::path> paths;
            for (int i = 0; i < files; ++i) {
                paths.push_back(dir / "in" / ("foto" + std::to_string(i) + ".png"));
                const RgbaImage image =
                    RgbaImage::filled(3, 2, static_cast<uint8_t>(7 * i), 90, 200, 255);
                ASSERT_TRUE(save_image_file(image, paths.back(), SaveOptions{}).ok());
            }
            const fs::path out = dir / "out";
            batch_convert_job(png_job(paths, out, true));
            std::map<std::string, std::string> first;
            for (const std::string& name : names_in(out)) {
                first[name] = read_file(out / name);
            }
            ASSERT_EQ(first.size(), static_cast<size_t>(files));

            BatchJob job = png_job(paths, out, overwrite);
            auto errors = job.errors;
            counted::clear();
            batch_convert_job(std::move(job));
            listings[files] = counted::listings().size();
            EXPECT_TRUE(errors->lines.empty()) << errors->lines.front();

            std::map<std::string, std::string> expected = first;
            if (!overwrite) {
                for (int i = 0; i < files; ++i) {
                    const std::string stem = "foto" + std::to_string(i);
                    expected[stem + "_conv.png"] = first[stem + ".png"];
                }
            }
            std::map<std::string, std::string> now;
            for (const std::string& name : names_in(out)) {
                now[name] = read_file(out / name);
            }
            EXPECT_TRUE(now == expected)
                << now.size() << " files, " << expected.size() << " expected";
        }
        EXPECT_EQ(listings[30], listings[3]) << (overwrite ? "replacing" : "not replacing");
    }
}

// "Sostituisci" run again into a folder that keeps case, where the first run
// wrote Foto.png and foto.png: each replaces the file of its own spelling.
// Both orders of the sources, so that whichever spelling the folder lists
// first, one file meets the name just written beside its own.
TEST(BatchListings, ARunAgainReplacesEachSpellingOfANameInAFolderThatKeepsCase) {
    for (bool upper_first : {true, false}) {
        SCOPED_TRACE(upper_first ? "Foto.png first" : "foto.png first");
        const fs::path dir = made_folder(upper_first ? "spellings_upper" : "spellings_lower");
        std::vector<fs::path> paths = {dir / "in" / "Foto.png", dir / "in" / "foto.png"};
        if (!upper_first) {
            std::swap(paths[0], paths[1]);
        }
        const fs::path out = dir / "out";
        for (uint8_t run = 0; run < 2; ++run) {
            for (size_t i = 0; i < paths.size(); ++i) {
                const RgbaImage image = RgbaImage::filled(
                    static_cast<uint32_t>(3 + i), 2, static_cast<uint8_t>(100 * run), 90, 200, 255);
                ASSERT_TRUE(save_image_file(image, paths[i], SaveOptions{}).ok());
            }
            BatchJob job = png_job(paths, out, true);
            auto errors = job.errors;
            batch_convert_job(std::move(job));
            EXPECT_TRUE(errors->lines.empty()) << errors->lines.front();
        }
        EXPECT_EQ(names_in(out), (std::vector<std::string>{"Foto.png", "foto.png"}));
        for (const fs::path& source : paths) {
            EXPECT_TRUE(read_file(out / source.filename()) == read_file(source))
                << source.filename() << " not replaced";
        }
    }
}

}  // namespace
}  // namespace pelorin
