/*
 * Tests start-up steps: the first-start shortcut, the first frame's AppState, removal of dead
 * runs' temporary files, an empty font scan and the text zoom. Environment variables are set per
 * case through ScopedEnv, and the temporary tree lives under a per-process folder that is removed
 * afterwards.
 */
#include "src/app/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "src/app/piattaforma/appearance.h"
#include "src/app/piattaforma/tests/fake_window.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/scoped_env.h"
#include "src/base/tests/scratch.h"
#include "src/vett/vectorize.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

using test_support::ScopedEnv;

// Each row gives the done flag, the PELORIN_PROVE and HOME values (nullptr means unset) and
// whether the shortcut is expected to be made. A made shortcut must also be saved exactly once,
// with the flag already set.
TEST(FirstStart, ShortcutUnlessMadeSuppressedOrHomeless) {
    struct Case {
        bool done;
        const char* prove;
        const char* home;
        bool made;
    } cases[] = {
        {false, nullptr, "/home/u", true},
        {false, "", "/home/u", false},  // present and empty still counts
        {false, "1", "/home/u", false},
        {false, "\xff\xfe", "/home/u", true},  // not text: as if absent
        {true, nullptr, "/home/u", false},
        {false, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        // The ScopedEnv objects live for one iteration only, so each case sees its own environment
        // rather than the previous row's.
        ScopedEnv prove("PELORIN_PROVE", c.prove);
        ScopedEnv home("HOME", c.home);
        Settings settings;
        settings.collegamento_fatto = c.done;
        int made = 0, saved = 0;
        first_start_shortcut(
            settings, [&] { ++made; },
            [&](const Settings& s) {
                ++saved;
                EXPECT_TRUE(s.collegamento_fatto);
            });
        EXPECT_EQ(made, c.made ? 1 : 0);
        EXPECT_EQ(saved, c.made ? 1 : 0);
        // The flag ends set when it was already set or the shortcut was just made; a suppressed or
        // homeless run leaves it false.
        EXPECT_EQ(settings.collegamento_fatto, c.done || c.made);
    }
}

TEST(FirstFrameState, ReadyTextPresetTickAndTheCommandLinesImage) {
    Settings settings;
    settings.formato = "jpg";
    settings.qualita = 70;
    Clock::time_point now = Clock::now();
    StartRequest request;
    request.image_path = "/nonexistent/foto.png";
    request.from_sibling = true;
    // The image path does not exist: only the queued open job and its label are checked, not
    // whether the open succeeds.
    std::unique_ptr<AppState> state = make_app_state(request, settings, now);
    EXPECT_EQ(state->status_text, "Pronto. Apri un'immagine (o trascinala nella finestra).");
    EXPECT_EQ(state->text_content, "Quorvane");
    // The first tick is due at once, at the time passed in.
    EXPECT_EQ(state->next_tick, now);
    EXPECT_TRUE(state->from_sibling);
    EXPECT_EQ(state->batch_options.extension, "jpg");
    EXPECT_EQ(state->batch_options.quality, 70);
    // The vector options must equal preset 0 applied to default options.
    VectorOptions row0;
    apply_vector_preset(row0, 0);
    EXPECT_EQ(state->vector_options, row0);
    ASSERT_TRUE(state->running_job);
    EXPECT_EQ(state->running_job->label, "Apro foto.png…");

    std::unique_ptr<AppState> plain = make_app_state(StartRequest{}, Settings{}, now);
    EXPECT_FALSE(plain->running_job);
    EXPECT_FALSE(plain->from_sibling);
}

// A run killed while writing its settings or a hand-off leaves temporary
// files; the next start removes those of dead runs in the program's own
// folders, and nothing anywhere else.
TEST(StartUp, LeftoversOfKilledRunsAreRemovedFromOurFoldersOnly) {
    fs::path root = fs::temp_directory_path() / ("startup_test_" + std::to_string(::getpid()));
    fs::remove_all(root);
    ScopedEnv config("XDG_CONFIG_HOME", root.c_str());
    const std::string dead = std::to_string(test_support::dead_pid());
    // Files named with the dead pid must go and files with this live pid must stay; the middle
    // field and hex suffix vary across entries.
    const std::string live = std::to_string(static_cast<long>(::getpid()));
    const std::vector<fs::path> gone = {
        root / "pelorin" / ("impostazioni.txt." + dead + "-0-1a2b.tmp"),
        root / "pelorin" / ("aperto.txt." + dead + "-9-0000.tmp"),
        root / "nodaria" / "preparate" / ("foto_preparata.png." + dead + "-1-ffff.tmp"),
    };
    // Kept: a live run's file, a non-temporary file, a dead run's file directly in the nodaria
    // folder rather than its preparate folder, and one in an unrelated folder.
    const std::vector<fs::path> kept = {
        root / "pelorin" / ("aperto.txt." + live + "-3-0000.tmp"),
        root / "pelorin" / "impostazioni.txt",
        root / "nodaria" / ("impostazioni.txt." + dead + "-0-1a2b.tmp"),
        root / "altro" / ("foto.png." + dead + "-1-0000.tmp"),
    };
    for (const fs::path& p : gone) {
        test_support::write_file(p, p.filename().string());
        // Both lists are aged alike, so the outcome rests on folder and name alone.
        test_support::age_file(p);
    }
    for (const fs::path& p : kept) {
        test_support::write_file(p, "x");
        test_support::age_file(p);
    }
    remove_leftovers_of_killed_runs();
    for (const fs::path& p : gone) {
        EXPECT_FALSE(fs::exists(p)) << p;
    }
    for (const fs::path& p : kept) {
        EXPECT_TRUE(fs::exists(p)) << p;
    }
    fs::remove_all(root);
}

TEST(FontScan, WithoutAScanTheListIsEmptyAtOnce) {
    auto slot = std::make_shared<FontListSlot>();
    // With a null scan the slot must already hold an empty list when the call returns, so no frame
    // waits on it.
    start_font_scan(slot, nullptr);
    std::lock_guard lock(slot->mutex);
    ASSERT_TRUE(slot->fonts);
    EXPECT_TRUE(slot->fonts->empty());
}

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

TEST(Appearance, TextZoomChangesOnlyWhenItDiffers) {
    struct Case {
        float current, wanted;
        bool changes;
    } cases[] = {
        {1.0f, 1.0f, false},
        {1.0f, 1.25f, true},
        {1.25f, 1.0f, true},
        {1.0f, std::numeric_limits<float>::quiet_NaN(), true},
    };
    for (const Case& c : cases) {
        fake::FakeCommands commands;
        commands.zoom = c.current;
        Settings settings;
        settings.zoom_testo = c.wanted;
        apply_text_zoom(commands, settings);
        EXPECT_EQ(commands.wanted_zoom.has_value(), c.changes);
        EXPECT_EQ(commands.repaint_now, c.changes) << "a repaint only with a change";
    }
}

}  // namespace
}  // namespace pelorin
