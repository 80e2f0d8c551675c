// The batch conversion on a real thread, and the report at its end.

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "src/app/piattaforma/settings.h"
#include "src/base/tests/as_user.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/fat_mount.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"
#include "src/formati/tests/exif_fixture.h"
#include "src/pagine/batch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("batch_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write_png(const std::string& name, uint32_t w, uint32_t h) {
        fs::path path = dir_ / name;
        RgbaImage image = RgbaImage::filled(w, h, 10, 200, 30, 128);
        EXPECT_TRUE(save_image_file(image, path, SaveOptions{}).ok());
        return path;
    }
    fs::path write_junk(const std::string& name) {
        fs::path path = dir_ / name;
        std::ofstream(path) << "not a picture";
        return path;
    }

    // Polls as the page does once per frame, until the end is handled.
    static void run_to_end(AppState& state) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!finish_batch_if_done(state)) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "batch never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    fs::path dir_;
};

TEST_F(BatchTest, ConvertsOnItsThreadAndReportsFailuresInListOrder) {
    AppState state;
    state.batch_paths = {write_png("a.png", 40, 20), write_junk("rotto.png"),
                         write_png("b.png", 10, 30), write_junk("guasto.png")};
    fs::create_directories(dir_ / "out");
    state.batch_output = dir_ / "out";
    state.batch_options.extension = "jpg";
    state.batch_options.quality = 55;
    state.batch_resize_rule = 2;
    state.batch_percent = 50.0f;
    state.error_text.reset();

    start_batch(state);
    ASSERT_TRUE(state.batch_thread.has_value());
    EXPECT_EQ(state.batch_total, 4u);
    // The run keeps its own copy of the list.
    state.batch_paths.clear();
    run_to_end(state);

    EXPECT_FALSE(state.batch_thread.has_value());
    EXPECT_EQ(state.batch_done->load(), 4u);
    EXPECT_EQ(state.status_text, "Conversione finita: 2 immagini, 2 errori");
    ASSERT_TRUE(state.error_text.has_value());
    EXPECT_EQ(state.error_text->rfind("Alcune immagini non sono state convertite:\nrotto.png: ", 0),
              0u)
        << *state.error_text;
    EXPECT_NE(state.error_text->find("\nguasto.png: "), std::string::npos);
    EXPECT_EQ(state.error_text->find("rotto.png: rotto.png"), std::string::npos)
        << "the name once a line";
    {
        std::lock_guard lock(state.batch_errors->mutex);
        EXPECT_TRUE(state.batch_errors->lines.empty());
    }

    auto a = load_image_file(dir_ / "out" / "a.jpg");
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->width, 20u);
    EXPECT_EQ(a->height, 10u);
    auto b = load_image_file(dir_ / "out" / "b.jpg");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->width, 5u);
    EXPECT_EQ(b->height, 15u);
    // Half-transparent green over white, as JPEG has no transparency.
    EXPECT_GT(a->pixels[0], 100);

    Settings saved = load_settings();
    EXPECT_EQ(saved.formato, "jpg");
    EXPECT_EQ(saved.qualita, 55);
}

TEST_F(BatchTest, SecondRunStartsFromZeroAndCleanRunKeepsEarlierMessage) {
    AppState state;
    state.batch_paths = {write_junk("x.png")};
    start_batch(state);
    run_to_end(state);
    EXPECT_EQ(state.status_text, "Conversione finita: 0 immagini, 1 errore");
    ASSERT_TRUE(state.error_text.has_value());
    EXPECT_EQ(std::count(state.error_text->begin(), state.error_text->end(), '\n'), 1);

    state.error_text = "prima";
    state.batch_paths = {write_png("c.png", 3, 3)};
    start_batch(state);
    EXPECT_EQ(state.batch_total, 1u);
    run_to_end(state);
    EXPECT_EQ(state.status_text, "Conversione finita: 1 immagine, 0 errori");
    EXPECT_EQ(state.error_text, std::optional<std::string>("prima"));
    // Next to its source, since no output folder was chosen.
    EXPECT_TRUE(fs::exists(dir_ / "c_conv.png"));
}

TEST_F(BatchTest, StateMayGoWhileTheThreadRuns) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(write_png("p" + std::to_string(i) + ".png", 300, 300));
    }
    auto done = std::make_shared<std::atomic<size_t>>(0);
    {
        AppState state;
        state.batch_paths = paths;
        state.batch_options.extension = "bmp";
        state.batch_done = done;
        start_batch(state);
    }
    // The thread holds its own handles: it finishes after the state is gone.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done->load() < paths.size()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (done.use_count() > 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fs::exists(dir_ / "p5.bmp"));
}

// A run on several threads gives the names, files, error lines and count that
// one file after another gives: files that want the same name take the
// "_conv" names in list order, whichever finished first, and never replace a
// source or an earlier output of the run, even when replacing is on.
TEST_F(BatchTest, SeveralThreadsKeepListOrderForNamesAndErrors) {
    struct Case {
        bool overwrite;
        unsigned threads;
    };
    for (Case c : {Case{false, 1}, Case{false, 4}, Case{true, 4}}) {
        SCOPED_TRACE(std::to_string(c.overwrite) + " " + std::to_string(c.threads));
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "out" / "x.bmp") << "vecchio";
        BatchJob job;
        // The first file is the largest, so later ones tend to finish first.
        const uint32_t widths[] = {900, 3, 5, 7, 9, 11};
        for (int i = 0; i < 6; ++i) {
            fs::create_directories(dir_ / std::to_string(i));
            if (i == 2 || i == 4) {
                job.paths.push_back(write_junk(std::to_string(i) + "/x.png"));
            } else {
                job.paths.push_back(write_png(std::to_string(i) + "/x.png", widths[i], 2));
            }
        }
        job.save_options.extension = "bmp";
        job.output_folder = dir_ / "out";
        job.overwrite = c.overwrite;
        job.errors = std::make_shared<BatchErrors>();
        job.done = std::make_shared<std::atomic<size_t>>(0);
        auto errors = job.errors;
        auto done = job.done;
        batch_convert_job(std::move(job), c.threads);

        EXPECT_EQ(done->load(), 6u);
        ASSERT_EQ(errors->lines.size(), 2u);
        EXPECT_EQ(errors->lines[0].rfind("x.png: ", 0), 0u);
        // The old x.bmp is replaced only when replacing is on; the others
        // follow in list order.
        const std::vector<std::pair<std::string, uint32_t>> expected =
            c.overwrite ? std::vector<std::pair<std::string, uint32_t>>{{"x.bmp", 900},
                                                                        {"x_conv.bmp", 3},
                                                                        {"x_conv_1.bmp", 7},
                                                                        {"x_conv_2.bmp", 11}}
                        : std::vector<std::pair<std::string, uint32_t>>{{"x_conv.bmp", 900},
                                                                        {"x_conv_1.bmp", 3},
                                                                        {"x_conv_2.bmp", 7},
                                                                        {"x_conv_3.bmp", 11}};
        for (const auto& [name, width] : expected) {
            auto out = load_image_file(dir_ / "out" / name);
            ASSERT_TRUE(out.ok()) << name;
            EXPECT_EQ(out->width, width) << name;
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()),
                  c.overwrite ? 4 : 5);
    }
}

TEST_F(BatchTest, ReplacingNeverDestroysAQueuedSource) {
    RgbaImage bmp_pixels = RgbaImage::filled(4, 4, 1, 2, 3, 255);
    SaveOptions as_bmp;
    as_bmp.extension = "bmp";
    ASSERT_TRUE(save_image_file(bmp_pixels, dir_ / "vacanza.bmp", as_bmp).ok());
    const fs::path png = write_png("vacanza.png", 6, 5);
    AppState state;
    state.batch_paths = {dir_ / "vacanza.bmp", png};
    state.batch_options.extension = "png";
    state.batch_overwrite = true;
    start_batch(state);
    run_to_end(state);
    EXPECT_EQ(state.status_text, "Conversione finita: 2 immagini, 0 errori");

    auto original = load_image_file(png);
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(original->width, 6u);
    auto from_bmp = load_image_file(dir_ / "vacanza_conv.png");
    ASSERT_TRUE(from_bmp.ok());
    EXPECT_EQ(from_bmp->pixels, bmp_pixels.pixels);
    auto from_png = load_image_file(dir_ / "vacanza_conv_1.png");
    ASSERT_TRUE(from_png.ok());
    EXPECT_EQ(from_png->width, 6u);
}

// Where a folder ignores case but gives each spelling of a name its own
// inode number (FUSE drivers of FAT and exFAT, shares of a server that
// ignores case), a name that differs only in case from a source or a result
// of the run is that file: replacing leaves it alone and the name goes on to
// "_conv". An older file of another run under another spelling is no such
// file: replacing replaces it. A folder that keeps case holds both names as
// files of their own.
TEST_F(BatchTest, ANameDifferingOnlyInCaseReachesTheFileItSpells) {
    struct Picture {
        const char* path;
        uint32_t width, height;
    };
    using Results = std::vector<std::pair<const char*, size_t>>;
    struct Row {
        const char* what;
        std::vector<Picture> sources;
        std::vector<const char*> older;  // files of an earlier run, there before
        const char* output;              // "": next to each source
        const char* format;
        float percent;
        // Each result's name and the source it holds; an older file whose
        // entry none of them is stays as it was.
        Results keeping_case, ignoring_case;
        // Where the FAT driver names the entry it replaced as the rename
        // asked, rather than keeping the entry's spelling: else as above.
        Results on_fat;
    };
    const std::vector<Row> rows = {
        {"a camera's picture beside itself",
         {{"IMG_0001.JPG", 40, 30}},
         {},
         "",
         "jpg",
         50.0f,
         {{"IMG_0001.jpg", 0}},
         {{"IMG_0001_conv.jpg", 0}},
         {}},
        {"two sources into one folder",
         {{"A/Foto.png", 4, 3}, {"B/foto.png", 5, 2}},
         {},
         "out",
         "png",
         100.0f,
         {{"out/Foto.png", 0}, {"out/foto.png", 1}},
         {{"out/Foto.png", 0}, {"out/foto_conv.png", 1}},
         {}},
        {"an earlier run's output under another spelling",
         {{"A/foto.png", 6, 4}},
         {"out/FOTO.png"},
         "out",
         "png",
         100.0f,
         {{"out/foto.png", 0}},
         {{"out/FOTO.png", 0}},
         {{"out/foto.png", 0}}},
    };
    enum class Folder { KeepsCase, IgnoresCaseBySeam, FatThroughFuse };
    fs::create_directories(dir_ / "fat");
    test_support::FatMount fat(dir_ / "fat");
    if (!fat.mounted()) {
        std::cout << "FAT through FUSE not here (" << fat.why_not() << "); the seam stands in\n";
    }
    for (Folder folder : {Folder::KeepsCase, Folder::IgnoresCaseBySeam, Folder::FatThroughFuse}) {
        if (folder == Folder::FatThroughFuse && !fat.mounted()) {
            continue;
        }
        const fs::path base = folder == Folder::FatThroughFuse      ? fat.path()
                              : folder == Folder::IgnoresCaseBySeam ? dir_ / "seam"
                                                                    : dir_ / "keeps";
        for (size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            SCOPED_TRACE(std::string(row.what) + ", folder kind " +
                         std::to_string(static_cast<int>(folder)));
            const fs::path root = base / ("r" + std::to_string(r));
            std::vector<std::string> before;
            AppState state;
            for (size_t i = 0; i < row.sources.size(); ++i) {
                const Picture& p = row.sources[i];
                const fs::path path = root / p.path;
                fs::create_directories(path.parent_path());
                const RgbaImage image = RgbaImage::filled(
                    p.width, p.height, static_cast<uint8_t>(40 * i), 90, 200, 255);
                SaveOptions own;
                own.extension = path.extension().string().substr(1);
                ASSERT_TRUE(save_image_file(image, path, own).ok());
                before.push_back(test_support::read_file(path));
                state.batch_paths.push_back(path);
            }
            for (const char* name : row.older) {
                test_support::write_file(root / name, "vecchio");
            }
            if (*row.output != '\0') {
                state.batch_output = root / row.output;
            }
            state.batch_options.extension = row.format;
            state.batch_resize_rule = 2;
            state.batch_percent = row.percent;
            state.batch_overwrite = true;
            state.error_text.reset();
            if (folder == Folder::IgnoresCaseBySeam) {
                failing::case_ignoring_root() = base.string();
            }
            start_batch(state);
            run_to_end(state);
            failing::case_ignoring_root().clear();
            if (folder == Folder::FatThroughFuse) {
                // What the run left on the stick, not what the kernel kept.
                ASSERT_TRUE(fat.remount()) << fat.why_not();
            }

            const size_t n = row.sources.size();
            EXPECT_EQ(state.status_text, "Conversione finita: " + std::to_string(n) +
                                             (n == 1 ? " immagine" : " immagini") + ", 0 errori");
            EXPECT_FALSE(state.error_text.has_value()) << state.error_text.value_or("");
            std::map<fs::path, std::set<std::string>> expected;
            for (size_t i = 0; i < n; ++i) {
                const fs::path path = root / row.sources[i].path;
                EXPECT_TRUE(test_support::read_file(path) == before[i]) << path << " replaced";
                expected[path.parent_path()].insert(path.filename().string());
            }
            const Results& results = folder == Folder::KeepsCase ? row.keeping_case
                                     : folder == Folder::FatThroughFuse && !row.on_fat.empty()
                                         ? row.on_fat
                                         : row.ignoring_case;
            // An older file stays unless a result is its entry: the same
            // name, or where case is ignored the same letters.
            auto same_entry = [&](const char* a, const char* b) {
                return folder == Folder::KeepsCase ? std::strcmp(a, b) == 0
                                                   : ::strcasecmp(a, b) == 0;
            };
            for (const char* name : row.older) {
                if (std::none_of(results.begin(), results.end(), [&](const auto& result) {
                        return same_entry(result.first, name);
                    })) {
                    const fs::path path = root / name;
                    expected[path.parent_path()].insert(path.filename().string());
                    EXPECT_EQ(test_support::read_file(path), "vecchio") << name;
                }
            }
            for (const auto& [name, from] : results) {
                const fs::path path = root / name;
                expected[path.parent_path()].insert(path.filename().string());
                auto out = load_image_file(path);
                if (!out.ok()) {
                    ADD_FAILURE() << out.error();
                    continue;
                }
                const Picture& p = row.sources[from];
                EXPECT_EQ(out->width, static_cast<uint32_t>(p.width * row.percent / 100)) << name;
                EXPECT_EQ(out->height, static_cast<uint32_t>(p.height * row.percent / 100)) << name;
            }
            for (const auto& [where, names] : expected) {
                std::set<std::string> listed;
                for (const auto& entry : fs::directory_iterator(where)) {
                    listed.insert(entry.path().filename().string());
                }
                EXPECT_EQ(listed, names) << where;
            }
        }
    }
}

// A source that cannot be looked at (a folder without search permission, a
// share that has dropped) fails with its own reason. The other files
// convert and their folder is made, an older file elsewhere replaced,
// unless their name is in that source's folder, where it cannot be told
// apart from that source: then the line names it and nothing is replaced.
TEST_F(BatchTest, ASourceThatCannotBeLookedAtFailsAlone) {
    struct Row {
        const char* what;
        const char* unseen;  // the source no look reaches
        int error;
        bool as_user;  // a real folder without search permission, as a user
        const char* output;
        const char* existing;  // an older file there, "" none; kept unless written
        std::vector<const char*> others;
        std::vector<const char*> written;
        // Each line's start and a text it holds.
        std::vector<std::pair<const char*, std::string>> lines;
    };
    const std::vector<Row> rows = {
        {"a folder without search permission",
         "chiusa/a.png",
         EACCES,
         false,
         "out",
         "",
         {"b.png", "c.png"},
         {"out/b.png", "out/c.png"},
         {{"a.png: ", std::strerror(EACCES)}}},
        {"a folder without search permission, as a user",
         "chiusa/a.png",
         EACCES,
         true,
         "out",
         "",
         {"b.png", "c.png"},
         {"out/b.png", "out/c.png"},
         {{"a.png: ", std::strerror(EACCES)}}},
        {"an older output in another folder",
         "chiusa/a.png",
         EACCES,
         false,
         "out",
         "out/b.png",
         {"b.png", "c.png"},
         {"out/b.png", "out/c.png"},
         {{"a.png: ", std::strerror(EACCES)}}},
        {"a dropped share that is also the output folder",
         "share/a.png",
         EIO,
         false,
         "share",
         "share/c.png",
         {"altrove/c.png", "altrove/d.png"},
         {"share/d.png"},
         {{"a.png: ", std::strerror(EIO)}, {"c.png: Salvataggio non riuscito: ", "share/a.png"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.as_user && !test_support::can_switch_user()) {
            std::cout << row.what << ": not here (not the superuser)\n";
            continue;
        }
        fs::remove_all(dir_ / "casi");
        const fs::path root = dir_ / "casi";
        fs::create_directories(root);
        BatchJob job;
        job.paths.push_back(write_png("casi/" + std::string(row.unseen), 6, 4));
        for (const char* other : row.others) {
            fs::create_directories((root / other).parent_path());
            job.paths.push_back(write_png("casi/" + std::string(other), 3, 2));
        }
        if (*row.existing != '\0') {
            test_support::write_file(root / row.existing, "vecchio");
        }
        job.save_options.extension = "png";
        job.output_folder = root / row.output;
        job.overwrite = true;
        job.errors = std::make_shared<BatchErrors>();
        job.done = std::make_shared<std::atomic<size_t>>(0);
        auto errors = job.errors;
        auto done = job.done;
        const size_t files = job.paths.size();
        // The files counted, then the error lines, one a line.
        auto run = [&] {
            batch_convert_job(std::move(job));
            std::string text = std::to_string(done->load()) + "\n";
            for (const std::string& line : errors->lines) {
                text += line + "\n";
            }
            return text;
        };
        const fs::path unseen_folder = (root / row.unseen).parent_path();
        std::string seen;
        if (row.as_user) {
            ::chmod(unseen_folder.c_str(), 0600);
            ::chmod(dir_.c_str(), 0777);
            ::chmod(root.c_str(), 0777);
            seen = test_support::run_as({5301, 5301, {}}, run);
            ::chmod(unseen_folder.c_str(), 0755);
        } else {
            failing::rules() = {{"stat", row.unseen, row.error, 0, -1},
                                {"read", row.unseen, row.error, 0, -1}};
            seen = run();
            failing::rules().clear();
        }
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = seen.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(seen.substr(at, end - at));
        }
        ASSERT_FALSE(lines.empty()) << seen;
        EXPECT_EQ(lines.front(), std::to_string(files)) << "files counted";
        lines.erase(lines.begin());
        EXPECT_EQ(lines.size(), row.lines.size()) << seen;
        for (size_t i = 0; i < std::min(lines.size(), row.lines.size()); ++i) {
            EXPECT_EQ(lines[i].rfind(row.lines[i].first, 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(row.lines[i].second), std::string::npos) << lines[i];
        }
        for (const char* name : row.written) {
            auto out = load_image_file(root / name);
            EXPECT_TRUE(out.ok() && out->width == 3u) << name << " not converted";
        }
        if (*row.existing != '\0' &&
            std::find_if(row.written.begin(), row.written.end(), [&](const char* name) {
                return std::strcmp(name, row.existing) == 0;
            }) == row.written.end()) {
            EXPECT_EQ(test_support::read_file(root / row.existing), "vecchio");
        }
    }
}

// A run killed in the middle of a save leaves its temporary file beside the
// output; a later batch into that folder removes the leftovers of the files
// it writes, and only leftovers: not a fresh one (maybe a live writer's that
// this process cannot see) nor one of a process that runs.
TEST_F(BatchTest, LeftoversOfKilledRunsGoFromTheOutputFolder) {
    const std::string dead = std::to_string(test_support::dead_pid());
    const std::string live = std::to_string(static_cast<long>(::getpid()));
    struct Leftover {
        std::string name;
        bool aged;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {"a.png." + dead + "-1-abcd.tmp", true, true},
        {"c.png." + dead + "-2-abcd.tmp", true, true},
        {"a.png." + dead + "-3-abcd.tmp", false, false},
        {"c.png." + live + "-4-abcd.tmp", true, false},
    };
    const fs::path out = dir_ / "out";
    std::set<std::string> want = {"a.png", "b.png", "c.png"};
    for (const Leftover& l : leftovers) {
        test_support::write_file(out / l.name, "x");
        if (l.aged) {
            test_support::age_file(out / l.name);
        }
        if (!l.removed) {
            want.insert(l.name);
        }
    }
    BatchJob job;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        job.paths.push_back(write_png(std::string("in/") + name, 3, 2));
    }
    job.output_folder = out;
    job.errors = std::make_shared<BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    auto errors = job.errors;
    batch_convert_job(std::move(job));
    EXPECT_TRUE(errors->lines.empty()) << errors->lines.front();
    std::set<std::string> listed;
    for (const auto& entry : fs::directory_iterator(out)) {
        listed.insert(entry.path().filename().string());
    }
    EXPECT_EQ(listed, want);
}

// A phone's portrait photo is stored on its side with Orientation 6; the
// converted file holds no Exif, so it is written as viewers show the source.
TEST_F(BatchTest, APhotoStoredOnItsSideIsWrittenUpright) {
    const RgbaImage stored = testing::block_picture("AB/DE", 20, 10);  // 40 × 20
    const std::vector<uint8_t> photo =
        testing::with_exif(stored, "jpg", testing::orientation_block(6, false));
    std::ofstream(dir_ / "telefono.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
    for (const char* extension : {"jpg", "png"}) {
        SCOPED_TRACE(extension);
        AppState state;
        state.batch_paths = {dir_ / "telefono.jpg"};
        state.batch_output = dir_ / extension;
        state.batch_options.extension = extension;
        state.batch_options.quality = 100;
        start_batch(state);
        run_to_end(state);
        EXPECT_EQ(state.status_text, "Conversione finita: 1 immagine, 0 errori");
        Result<RgbaImage> written =
            load_image_file(dir_ / extension / (std::string("telefono.") + extension));
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(written->width, 20u);
        EXPECT_EQ(written->height, 40u);
        EXPECT_EQ(testing::blocks_of(written.value(), 2, 2), "DA/EB");
    }
}

TEST(BatchRules, OutputFolderProgressAndSizeRule) {
    BatchJob job;
    EXPECT_EQ(batch_output_folder(job, "/foto/a.png"), fs::path("/foto"));
    EXPECT_EQ(batch_output_folder(job, "a.png"), fs::path());
    EXPECT_EQ(batch_output_folder(job, "/"), fs::path());
    EXPECT_EQ(batch_output_folder(job, ""), fs::path());
    job.output_folder = "/uscita";
    EXPECT_EQ(batch_output_folder(job, "/foto/a.png"), fs::path("/uscita"));

    struct Case {
        size_t done, total;
        float fraction;
        const char* text;
    };
    for (const Case& c : {Case{3, 10, 0.3f, "3 di 10"}, Case{0, 0, 0.0f, "0 di 0"},
                          Case{5, 0, 1.0f, "5 di 0"}, Case{12, 10, 1.0f, "12 di 10"}}) {
        BatchProgress p = batch_progress(c.done, c.total);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.text;
        EXPECT_EQ(p.text, c.text);
    }

    EXPECT_EQ(batch_resize_spec(0, 800, 20.0f).kind, ResizeSpec::Kind::Same);
    EXPECT_EQ(batch_resize_spec(7, 800, 20.0f).kind, ResizeSpec::Kind::Same);
    ResizeSpec longest = batch_resize_spec(1, 800, 20.0f);
    EXPECT_EQ(longest.kind, ResizeSpec::Kind::LongestSide);
    EXPECT_EQ(longest.longest_side, 800u);
    ResizeSpec percent = batch_resize_spec(2, 800, 20.0f);
    EXPECT_EQ(percent.kind, ResizeSpec::Kind::Percent);
    EXPECT_EQ(percent.percent, 20.0f);
}

TEST(BatchRules, NothingHappensWithoutARunningBatch) {
    AppState state;
    state.status_text = "invariato";
    EXPECT_FALSE(finish_batch_if_done(state));
    EXPECT_EQ(state.status_text, "invariato");
}

}  // namespace
}  // namespace pelorin
