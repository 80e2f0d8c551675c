// The batch, the settings, the chooser and the hand-off, each asking the
// file system something before a write, with one of those calls failing as
// a network folder's passing fault does, while the calls before and after it
// work: each ends with an error, or with the protected file's bytes, mode,
// ACL and link as they were. The writer's own scenes are with its tests.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/app/piattaforma/handoff.h"
#include "src/app/piattaforma/settings.h"
#include "src/app/startup.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/file_snapshot.h"
#include "src/base/tests/scoped_env.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"
#include "src/pagine/batch.h"
#include "src/sfogliatore/file_chooser.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(true);

enum class Scene {
    BatchBesideAnOutput,     // overwrite off, the output name taken
    BatchIntoLinkedSources,  // overwrite on, the output folder a link to the sources'
    SettingsThroughLink,     // impostazioni.txt a link to a file elsewhere
    ChooserQuestion,         // "Salva come…" onto an existing picture
    SendOverReadOnlyDrawing  // a send without a drawing, the older one read-only
};

struct Row {
    const char* what;
    Scene scene;
    const char* call;
    const char* path_end;
    int error = EIO;
    int times = 1;  // calls failed in a row
};

// Whether the write may have gone through: then only the bytes may differ.
bool may_write(Scene scene) {
    return scene == Scene::SettingsThroughLink;
}

struct Outcome {
    bool ok = false;
    std::string error;
};

class Stage {
public:
    Stage(const Row& row, const fs::path& dir) : row_(row), dir_(dir) {}

    // Builds the scene; the file to protect, or none when the scene cannot
    // be built here.
    std::optional<fs::path> build() {
        const RgbaImage picture = RgbaImage::filled(3, 2, 10, 20, 30, 255);
        const SaveOptions png{"png", 90, {255, 255, 255}};
        switch (row_.scene) {
            case Scene::BatchBesideAnOutput:
                EXPECT_TRUE(save_image_file(picture, dir_ / "src" / "x.png", png));
                write_file(dir_ / "out" / "x.png", "vecchio");
                return dir_ / "out" / "x.png";
            case Scene::BatchIntoLinkedSources:
                // Bytes its conversion would not write again.
                EXPECT_TRUE(save_image_file(picture, dir_ / "src" / "x.bmp",
                                            SaveOptions{"bmp", 90, {255, 255, 255}}));
                fs::rename(dir_ / "src" / "x.bmp", dir_ / "src" / "x.png");
                fs::create_directory_symlink("src", dir_ / "out");
                return dir_ / "src" / "x.png";
            case Scene::SettingsThroughLink:
                write_file(dir_ / "altrove" / "impostazioni.txt", "scuro=1\n");
                fs::create_directories(dir_ / "cfg");
                fs::create_symlink(dir_ / "altrove" / "impostazioni.txt",
                                   dir_ / "cfg" / "impostazioni.txt");
                return dir_ / "cfg" / "impostazioni.txt";
            case Scene::ChooserQuestion:
                write_file(dir_ / "b.png", "vecchio");
                chooser_ = std::make_unique<FileChooser>(
                    FileChooser::create("t", ChooserMode::SaveImage, dir_, false, "b", "png"));
                return dir_ / "b.png";
            case Scene::SendOverReadOnlyDrawing:
                EXPECT_TRUE(send_to_sibling(dir_, "b", picture, "<svg>prima</svg>", 0));
                ::chmod((dir_ / "b_preparata.svg").c_str(), 0444);
                return dir_ / "b_preparata.svg";
        }
        return std::nullopt;
    }

    Outcome act() {
        const RgbaImage picture = RgbaImage::filled(3, 2, 90, 80, 70, 255);
        switch (row_.scene) {
            case Scene::BatchBesideAnOutput:
            case Scene::BatchIntoLinkedSources: {
                BatchJob job;
                job.paths = {dir_ / "src" / "x.png"};
                job.save_options = SaveOptions{"png", 90, {255, 255, 255}};
                job.output_folder = dir_ / "out";
                job.overwrite = row_.scene == Scene::BatchIntoLinkedSources;
                job.errors = std::make_shared<BatchErrors>();
                job.done = std::make_shared<std::atomic<size_t>>(0);
                auto errors = job.errors;
                batch_convert_job(std::move(job), 1);
                if (errors->lines.empty()) {
                    return {true, ""};
                }
                return {false, errors->lines.front()};
            }
            case Scene::SettingsThroughLink: {
                Settings settings;
                settings.dpi = 300;
                save_settings_to(dir_ / "cfg", settings);
                // It reports nothing: done is what the linked file holds.
                return {read_file(dir_ / "altrove" / "impostazioni.txt") != "scuro=1\n", ""};
            }
            case Scene::ChooserQuestion: {
                ChooserResult r = chooser_->chooser_result();
                const bool asked = chooser_->pending_overwrite.has_value();
                EXPECT_FALSE(std::holds_alternative<chooser_result::Save>(r))
                    << "saved over it without asking";
                EXPECT_TRUE(asked || !chooser_->message.empty());
                return {false, chooser_->message};
            }
            case Scene::SendOverReadOnlyDrawing: {
                Result<fs::path> sent = send_to_sibling(dir_, "b", picture, std::nullopt, 0);
                return {sent.ok(), sent.ok() ? "" : sent.error()};
            }
        }
        return {};
    }

private:
    const Row& row_;
    fs::path dir_;
    std::unique_ptr<FileChooser> chooser_;
};

TEST(OneFailedCall, NeverLetsAProtectedFileBeReplacedOrOpened) {
    const std::vector<Row> rows = {
        {"batch beside an output, its check", Scene::BatchBesideAnOutput, "stat", "out/x.png"},
        {"batch beside an output, checks that say it is not there", Scene::BatchBesideAnOutput,
         "stat", "out/x.png", ENOENT, -1},
        {"batch into linked sources, the output's identity", Scene::BatchIntoLinkedSources, "stat",
         "out/x.png", EIO, 2},
        {"batch into linked sources, the source's identity", Scene::BatchIntoLinkedSources, "stat",
         "src/x.png", EIO, 2},
        {"settings through a link, its look", Scene::SettingsThroughLink, "lstat",
         "cfg/impostazioni.txt"},
        {"settings through a link, its reading", Scene::SettingsThroughLink, "readlink",
         "cfg/impostazioni.txt"},
        {"the chooser's question", Scene::ChooserQuestion, "stat", "b.png"},
        {"send over a read-only drawing, its look", Scene::SendOverReadOnlyDrawing, "stat",
         "b_preparata.svg"},
        {"send over a read-only drawing, a look at the name", Scene::SendOverReadOnlyDrawing,
         "lstat", "b_preparata.svg"},
    };
    for (const Row& row : rows) {
        // The first matching call fails, then the second, and so on, until
        // the scene makes no more of them.
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(std::string(row.what) + ", call " + std::to_string(skip + 1));
            const fs::path dir = made_folder("scene");
            Stage stage(row, dir);
            std::optional<fs::path> protect = stage.build();
            ASSERT_TRUE(protect);
            // Where a link leads is what the write reaches.
            const fs::path reached = fs::is_symlink(*protect) ? fs::canonical(*protect) : *protect;
            const Snapshot before = snapshot_of(*protect);
            const Snapshot before_reached = snapshot_of(reached);

            failing::rules() = {{row.call, row.path_end, row.error, skip, row.times}};
            const Outcome outcome = stage.act();
            const int hits = failing::hits();
            failing::rules().clear();
            if (skip == 0) {
                ASSERT_GT(hits, 0) << "the scene makes no such call";
            }

            Snapshot after = snapshot_of(*protect);
            Snapshot after_reached = snapshot_of(reached);
            if (outcome.ok && may_write(row.scene)) {
                // Saved: new bytes, and nothing else changed.
                EXPECT_NE(after_reached.bytes, before_reached.bytes);
                after.bytes = before.bytes;
                after_reached.bytes = before_reached.bytes;
            }
            if (row.scene == Scene::SendOverReadOnlyDrawing) {
                EXPECT_FALSE(outcome.ok) << "reported done";
            }
            EXPECT_EQ(after, before) << outcome.error;
            EXPECT_EQ(after_reached, before_reached) << outcome.error;
            if (hits == 0) {
                break;
            }
        }
    }
}

// A request that cannot be taken away (an entry that cannot be removed; on
// Windows, a file the sibling still holds) is not acted on, so it is not
// acted on again at every tick; once it can be taken, it is, once.
TEST(OneFailedCall, ARequestThatStaysIsActedOnAtMostOnce) {
    const fs::path dir = made_folder("richiesta");
    write_file(dir / "andata.txt", "file=/tmp/a.png\n");
    failing::rules() = {{"remove", "andata.txt", EACCES, 0, -1}};
    int acted = 0;
    for (int tick = 0; tick < 2; ++tick) {
        acted += take_incoming_request(dir).kind != IncomingRequest::Kind::None;
    }
    const int hits = failing::hits();
    failing::rules().clear();
    EXPECT_EQ(hits, 2);
    EXPECT_LE(acted, 1);
    EXPECT_EQ(take_incoming_request(dir).path, "/tmp/a.png");
    EXPECT_EQ(take_incoming_request(dir).kind, IncomingRequest::Kind::None);
}

// Settings that could not be read are not written over by the defaults read
// in their place, nor is the first-start shortcut made again on them.
TEST(OneFailedCall, SettingsThatCouldNotBeReadAreLeftAlone) {
    const fs::path dir = made_folder("impostazioni");
    const std::string text = "dpi=300\ncollegamento_fatto=1\n";
    write_file(dir / "impostazioni.txt", text);
    failing::rules() = {{"read", "impostazioni.txt"}};
    Settings settings = load_settings_from(dir);
    const int hits = failing::hits();
    failing::rules().clear();
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(settings.dpi, 254.0f);
    settings.scuro = true;
    save_settings_to(dir, settings);
    EXPECT_EQ(read_file(dir / "impostazioni.txt"), text);
    // As a user's start: the tests' own variable would also hold it back.
    ScopedEnv prove("PELORIN_PROVE", nullptr);
    ScopedEnv home("HOME", dir.c_str());
    Settings readable = settings;
    readable.file_unread = false;
    EXPECT_TRUE(first_start_shortcut_wanted(readable));
    int made = 0;
    first_start_shortcut(
        settings, [&] { ++made; }, [&](const Settings& s) { save_settings_to(dir, s); });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(read_file(dir / "impostazioni.txt"), text);
    EXPECT_EQ(load_settings_from(dir).dpi, 300.0f);
}

}  // namespace
}  // namespace pelorin
