/*
 * Tests the background jobs and how their results reach AppState. spawn_detached runs a task on a
 * detached thread with JOB_STACK_SIZE as its stack, and jobs answer through a one-shot channel
 * that poll_running_job reads. The last tests call apply_job_result directly. The Jobs fixture
 * points XDG_CONFIG_HOME at a fresh folder, so the settings saved by the open job stay out of the
 * user's config. A result is applied only while the picture it was made from is still the one on
 * screen, and each image edit comes back as one undo step named after the job.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <thread>

#include "src/app/documento/app_state.h"
#include "src/app/documento/jobs.h"
#include "src/app/documento/tests/finish_job.h"
#include "src/app/piattaforma/tests/fake_window.h"
#include "src/formati/formati.h"
#include "src/ops/colors.h"
#include "src/ops/geometry.h"
#include "src/ops/reduce.h"
#include "src/ops/retouch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

class Jobs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelorin_jobs_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "cfg");
        setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A one-shot channel has three answers: Nothing before the send, Message once, and SenderGone
// after that, even while the sender object is still in scope. A sender dropped unsent gives
// SenderGone with no value, and a send to a dropped receiver returns false.
TEST(Channel, TellsNothingYetFromSenderGone) {
    {
        auto [tx, rx] = make_oneshot<int>();
        std::optional<int> got;
        EXPECT_EQ(rx.try_receive(got), Received::Nothing);
        EXPECT_TRUE(tx.send(7));
        EXPECT_EQ(rx.try_receive(got), Received::Message);
        EXPECT_EQ(got, 7);
        EXPECT_EQ(rx.try_receive(got), Received::SenderGone);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        { auto dropped = std::move(tx); }
        std::optional<int> got;
        EXPECT_EQ(rx.try_receive(got), Received::SenderGone);
        EXPECT_FALSE(got);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        { auto dropped = std::move(rx); }
        EXPECT_FALSE(tx.send(1));  // nobody listens: dropped silently
    }
}

TEST(JobThread, RunsDetachedWithItsOwnStackSize) {
    // Reads the stack size of the thread it runs on with pthread_getattr_np and sends it back. If
    // that call fails it sends 0, which fails the comparison below.
    struct Probe final : DetachedTask {
        OneshotSender<size_t> tx;
        void run() noexcept override {
            pthread_attr_t attr;
            size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
            }
            tx.send(size);
        }
    };
    auto [tx, rx] = make_oneshot<size_t>();
    auto probe = std::make_unique<Probe>();
    probe->tx = std::move(tx);
    ASSERT_TRUE(spawn_detached(std::move(probe)));
    std::optional<size_t> size;
    // Polls until the probe has answered, with no time limit here.
    while (rx.try_receive(size) == Received::Nothing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, JOB_STACK_SIZE);
}

TEST_F(Jobs, OpenedImageBecomesTheDocument) {
    fs::path file = dir_ / "foto.png";
    ASSERT_TRUE(save_image_file(RgbaImage::filled(4, 3, 1, 2, 3, 255), file, SaveOptions{}).ok());
    AppState state;
    state.page = Page::Converti;
    // The label names the file. Applying the result switches the page from Converti to Modifica
    // and saves the file's folder as ultima_cartella.
    spawn_open_job(state, file.string());
    ASSERT_TRUE(state.running_job);
    EXPECT_EQ(state.running_job->label, "Apro foto.png…");
    finish_job(state);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->image, RgbaImage::filled(4, 3, 1, 2, 3, 255));
    EXPECT_EQ(state.document->name, "foto.png");
    EXPECT_EQ(state.status_text, "Aperta: " + file.string() + "  (4 × 3 px)");
    EXPECT_EQ(state.page, Page::Modifica);
    EXPECT_EQ(state.settings.ultima_cartella, dir_);
    EXPECT_EQ(load_settings().ultima_cartella, dir_);
}

TEST_F(Jobs, SecondOpenSilencesTheFirst) {
    fs::path a = dir_ / "a.png";
    fs::path b = dir_ / "b.png";
    ASSERT_TRUE(save_image_file(RgbaImage::filled(2, 2, 9, 9, 9, 255), a, SaveOptions{}).ok());
    ASSERT_TRUE(save_image_file(RgbaImage::filled(3, 1, 5, 5, 5, 255), b, SaveOptions{}).ok());
    AppState state;
    state.page = Page::Ritocca;
    spawn_open_job(state, a.string());
    // Starting the second job replaces the first, whose answer is never applied. b.png wins with
    // no error, and Ritocca is a page that an opened image doesn't leave.
    spawn_open_job(state, b.string());
    finish_job(state);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->name, "b.png");
    EXPECT_FALSE(state.error_text);
    EXPECT_EQ(state.page, Page::Ritocca);
    // Once the result has been applied there is nothing left to poll, and the document stays
    // b.png.
    EXPECT_FALSE(poll_running_job(state));
    EXPECT_EQ(state.document->name, "b.png");
}

TEST_F(Jobs, FailedOpenKeepsTheOpenDocument) {
    AppState state;
    set_document(state, new_document(RgbaImage::filled(1, 1), std::nullopt));
    spawn_open_job(state, (dir_ / "manca.png").string());
    finish_job(state);
    ASSERT_TRUE(state.error_text);
    // rfind from position 0 checks that the error text begins with the given words.
    EXPECT_EQ(state.error_text->rfind("Non riesco a leggere ", 0), 0u) << *state.error_text;
    EXPECT_EQ(state.document->name, "nuova immagine");
}

TEST_F(Jobs, JobThatDiesWithoutMessageIsReported) {
    AppState state;
    set_document(state, new_document(RgbaImage::filled(2, 2), std::nullopt));
    // Throwing inside the job means no result is sent. The job ends silent, which is reported as
    // an interruption and leaves no vector result.
    auto out_of_memory = [](const RgbaImage&,
                            const VectorOptions&) -> Result<trace::VectorDocument> {
        throw std::bad_alloc();
    };
    spawn_vectorize_job(state, "Vettorializzo…", VectorOptions{}, out_of_memory);
    finish_job(state);
    EXPECT_FALSE(state.running_job);
    EXPECT_EQ(state.error_text, std::optional<std::string>("Il lavoro si è interrotto."));
    EXPECT_FALSE(state.vector_result);
}

// A result made from a picture that is no longer on screen (another
// document, or the same one since edited, undone or redone) is not applied:
// it would put back what the user has just changed.
TEST_F(Jobs, ResultForAnotherPictureIsDropped) {
    // Each case changes the picture after the job starts. The result must then be dropped with
    // JOB_STALE_TEXT, and the document is compared with a copy taken just before. "undo and redo"
    // runs both through the comma operator: the image is the same again, but the revision has
    // moved on, and that is enough to drop the result. For "closed" there is no document to
    // compare.
    struct Case {
        const char* what;
        void (*change)(AppState&);
    } cases[] = {
        {"another picture",
         [](AppState& s) { set_document(s, new_document(RgbaImage::filled(5, 5), std::nullopt)); }},
        {"a blank image", [](AppState& s) { new_blank_document(s); }},
        {"closed", [](AppState& s) { apply_document_action(s, document_action::CloseImage{}); }},
        {"an edit", [](AppState& s) { push_history(s, RgbaImage::filled(3, 3), "Pennello"); }},
        {"undo", [](AppState& s) { undo(s); }},
        {"undo and redo", [](AppState& s) { undo(s), redo(s); }},
    };
    for (const Case& c : cases) {
        AppState state;
        set_document(state, new_document(RgbaImage::filled(4, 4, 0, 0, 0, 255), std::nullopt));
        push_history(state, RgbaImage::filled(4, 4, 9, 9, 9, 255), "Riempi");
        spawn_straighten_job(state, "Raddrizza…", "Raddrizza", 90.0f, true);
        c.change(state);
        std::optional<Document> before;
        if (state.document) {
            before = *state.document;
        }
        finish_job(state);
        EXPECT_EQ(state.status_text, JOB_STALE_TEXT) << c.what;
        if (before) {
            EXPECT_EQ(state.document->image, before->image) << c.what;
            EXPECT_EQ(state.document->undo.size(), before->undo.size()) << c.what;
            EXPECT_EQ(state.document->redo.size(), before->redo.size()) << c.what;
        }
    }
}

TEST_F(Jobs, EditedResultOnTheSameDocumentIsOneStep) {
    AppState state;
    RgbaImage original = RgbaImage::filled(6, 2, 0, 0, 0, 255);
    set_document(state, new_document(original, std::nullopt));
    // With nothing changed during the job, the result is pushed as one step whose undo entry holds
    // the original.
    spawn_straighten_job(state, "Raddrizza…", "Raddrizza", 30.0f, true);
    finish_job(state);
    ASSERT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.document->undo[0].image, original);
    EXPECT_EQ(state.document->image, rotate_by_angle(original, true, 30.0f));
    EXPECT_EQ(state.status_text, "Raddrizza (Ctrl+Z per annullare)");
}

TEST_F(Jobs, EveryImageJobAnswersWithItsOperationAndDescription) {
    // Two flat halves on a transparent border.
    RgbaImage image = RgbaImage::filled(12, 8, 0, 0, 0, 0);
    for (uint32_t y = 1; y < 7; ++y) {
        for (uint32_t x = 1; x < 11; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = x < 6 ? 220 : 20;
            p[1] = 40;
            p[2] = x < 6 ? 30 : 200;
            p[3] = 255;
        }
    }
    Regola regola;
    regola.luminosita = 30.0f;
    // Each job's image must equal the operation run directly on the same picture, and its undo
    // entry must carry the given description. spawn_retouch_job takes its numbers in a different
    // order from apply_retouch, and the pairs here show how they line up. The reduce job is
    // compared with reduce_colors(image, 2, 0) when its last flag is false and with
    // flat_shapes(image, 3, 40) when it is true.
    struct Case {
        const char* description;
        std::function<void(AppState&)> launch;
        RgbaImage expected;
    } cases[] = {
        {"Ritocco",
         [&](AppState& s) {
             spawn_retouch_job(s, "Ritocco…", "Ritocco", regola, 10.0f, 0.5f, 0.0f, 2, 128);
         },
         apply_retouch(image, regola, 2, 128, 10.0f, 0.5f, 0.0f)},
        {"Togli sfondo",
         [](AppState& s) { spawn_auto_background_job(s, "Togli sfondo…", "Togli sfondo", 25.0f); },
         remove_background(image, 25.0f)},
        {"Riduci colori",
         [](AppState& s) { spawn_reduce_colors_job(s, "Riduco i colori…", 2, 40.0f, 0, false); },
         reduce_colors(image, 2, 0).image},
        {"Forme piatte",
         [](AppState& s) { spawn_reduce_colors_job(s, "Forme piatte…", 3, 40.0f, 0, true); },
         flat_shapes(image, 3, 40.0f).image},
    };
    for (const Case& c : cases) {
        AppState state;
        set_document(state, new_document(image, std::nullopt));
        c.launch(state);
        finish_job(state);
        ASSERT_FALSE(state.error_text) << c.description;
        ASSERT_EQ(state.document->undo.size(), 1u) << c.description;
        EXPECT_EQ(state.document->undo[0].description, c.description);
        EXPECT_EQ(state.document->image, c.expected) << c.description;
    }

    // The reduce job also hands its palette to used_colors, which is not empty for this picture.
    AppState state;
    set_document(state, new_document(image, std::nullopt));
    spawn_reduce_colors_job(state, "Riduco i colori…", 2, 40.0f, 0, false);
    finish_job(state);
    EXPECT_EQ(state.used_colors, reduce_colors(image, 2, 0).palette);
    EXPECT_FALSE(state.used_colors.empty());
}

// Builds a traced shape of one colour with one subpath holding the given number of default
// anchors, which is enough for the counts in the status text.
trace::TraceShape shape(Rgb color, size_t anchors) {
    trace::TraceShape s;
    s.color = color;
    s.subpaths.resize(1);
    s.subpaths[0].anchors.resize(anchors);
    return s;
}

TEST(JobResults, VectorisedReportsCountsAndShowsOutlines) {
    fake::FakeTextures textures;
    // Runs once for each vector_view. The three shapes have two distinct colours and 4 + 1 + 2 = 7
    // anchors. The old vector texture is dropped, view 0 moves to 1, and the other views stay.
    for (uint8_t view : {0, 1, 2}) {
        AppState state;
        state.vector_view = view;
        state.vector_texture = Texture(textures, "vett", RgbaImage::filled(1, 1), {});
        trace::VectorDocument doc;
        doc.shapes = {shape({1, 2, 3}, 4), shape({1, 2, 3}, 1), shape({9, 9, 9}, 2)};
        apply_job_result(state, job_result::Vectorized{std::move(doc)});
        EXPECT_EQ(
            state.status_text,
            "Fatto: 3 forme, 2 colori, 7 punti. Ora puoi salvare l'SVG o mandarlo a Nodaria.");
        ASSERT_TRUE(state.vector_result);
        EXPECT_FALSE(state.vector_texture);
        EXPECT_EQ(state.vector_view, view == 0 ? 1 : view);
    }
    AppState state;
    // A failed vectorisation puts its message in error_text.
    apply_job_result(state, job_result::Vectorized{
                                Result<trace::VectorDocument>::failure("Nessuna forma trovata")});
    EXPECT_EQ(state.error_text, std::optional<std::string>("Nessuna forma trovata"));
}

TEST(JobResults, ReducedPushesAndDeliversThePalette) {
    AppState state;
    set_document(state, new_document(RgbaImage::filled(2, 2), std::nullopt));
    std::vector<Rgb> palette = {Rgb{1, 1, 1}, Rgb{2, 2, 2}};
    // A Reduced result is pushed as one step, and its palette becomes used_colors.
    apply_job_result(state, job_result::Reduced{RgbaImage::filled(2, 2, 1, 1, 1, 255), palette,
                                                "Riduci colori"});
    EXPECT_EQ(state.used_colors, palette);
    EXPECT_EQ(state.document->undo.size(), 1u);
    EXPECT_EQ(state.status_text, "Riduci colori (Ctrl+Z per annullare)");
}

TEST(JobResults, OpenedSwitchesOnlyFromPagesWithoutImageWork) {
    struct Case {
        Page before, after;
    } cases[] = {{Page::Apri, Page::Modifica},         {Page::Converti, Page::Modifica},
                 {Page::Impostazioni, Page::Modifica}, {Page::Info, Page::Modifica},
                 {Page::Ritocca, Page::Ritocca},       {Page::Vettorializza, Page::Vettorializza}};
    // The folder is only named, not created. Pointing XDG_CONFIG_HOME at it keeps any settings
    // written while applying the result out of the user's config.
    fs::path cfg = fs::temp_directory_path() / ("pelorin_jobs_pages_" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    for (const Case& c : cases) {
        AppState state;
        state.page = c.before;
        // On an opened image, Apri, Converti, Impostazioni and Info switch to Modifica, while
        // Ritocca and Vettorializza, the pages with image work, stay.
        apply_job_result(state, job_result::Opened{"x.png", RgbaImage::filled(1, 1), {}});
        EXPECT_EQ(state.page, c.after) << static_cast<int>(c.before);
        EXPECT_FALSE(state.settings.ultima_cartella);  // a bare name has no folder
    }
    fs::remove_all(cfg);
}

}  // namespace
}  // namespace pelorin
