/*
 * Tests the per-frame update functions against FakeCommands and FakeTextures: run_tick's
 * once-a-second marker rewrite and sibling open requests, close-request gating, job polling,
 * texture syncing, chooser results and slow polling. Jobs are driven either by a oneshot channel
 * whose sender the test holds or by finish_job, so results arrive when the test chooses. Each test
 * writes its files under its own made_folder in the registered scratch area.
 */
#include "src/app/update.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/app/documento/tests/finish_job.h"
#include "src/app/piattaforma/handoff.h"
#include "src/app/piattaforma/tests/fake_window.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using namespace std::chrono_literals;
using fake::FakeCommands;
using fake::FakeTextures;

// Registered once, at static initialisation, before any test runs.
const auto* const scratch = test_support::register_scratch(true);

// Replaces the document with a flat w×h image that has no path; modified marks it as carrying
// unsaved edits.
void open_blank(AppState& state, uint32_t w = 4, uint32_t h = 3, bool modified = false) {
    set_document(state, new_document(RgbaImage::filled(w, h, 10, 20, 30, 255), std::nullopt));
    state.document->modified = modified;
}

// Writes a real PNG through the format code, so opening it exercises the normal loader.
void write_png(const fs::path& p, uint32_t w, uint32_t h) {
    SaveOptions o;
    o.extension = "png";
    ASSERT_TRUE(save_image_file(RgbaImage::filled(w, h, 1, 2, 3, 255), p, o));
}

TEST(Tick, RunsOncePerSecondAndRewritesTheMarker) {
    fs::path folder = made_folder("tick");
    AppState state;
    FakeCommands commands;
    Clock::time_point t0 = Clock::now();
    state.next_tick = t0;

    // Due at t0: the tick runs, moves next_tick one second on, asks for a repaint in 1000 ms and
    // writes the marker with this pid.
    run_tick(state, t0, commands, folder);
    EXPECT_EQ(state.next_tick, t0 + 1s);
    EXPECT_EQ(commands.repaint_after, std::chrono::milliseconds(1000));
    std::string marker = read_file(folder / INSTANCE_MARKER_FILE);
    EXPECT_NE(marker.find("pid=" + std::to_string(getpid()) + "\n"), std::string::npos);

    fs::remove(folder / INSTANCE_MARKER_FILE);
    FakeCommands early;
    // Run 300 ms early, the tick only asks for a repaint when it falls due: 1000 − 300 = 700 ms.
    run_tick(state, t0 + 300ms, early, folder);
    EXPECT_EQ(early.repaint_after, std::chrono::milliseconds(700));
    EXPECT_FALSE(fs::exists(folder / INSTANCE_MARKER_FILE)) << "no tick before its time";
    EXPECT_EQ(state.next_tick, t0 + 1s);
}

TEST(Tick, SiblingRequestRaisesTheWindowAndOpensOnlyRealFiles) {
    fs::path folder = made_folder("sibling");
    fs::path image = folder / "foto.png";
    write_png(image, 5, 2);
    struct Case {
        std::string request;
        bool opens;
    } cases[] = {
        {"file=" + image.string() + "\n", true},
        {"pagina=auto\n", false},                                   // no file value
        {"file=" + (folder / "manca.png").string() + "\n", false},  // missing
        {"file=" + folder.string() + "\n", false},                  // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        AppState state;
        state.chooser = FileChooser{};
        FakeCommands commands;
        // Every request, even one that opens nothing, is consumed, marks the state as from a
        // sibling and raises the window with the three calls in this order.
        write_file(folder / OPEN_REQUEST_FILE, c.request);
        run_tick(state, Clock::now(), commands, folder);
        EXPECT_TRUE(state.from_sibling);
        EXPECT_EQ(commands.calls, (std::vector<std::string>{"unminimise", "focus", "attention"}));
        EXPECT_FALSE(fs::exists(folder / OPEN_REQUEST_FILE));
        // Only a path to an existing regular file starts an open job.
        EXPECT_EQ(state.running_job.has_value(), c.opens);
        EXPECT_EQ(state.chooser.has_value(), !c.opens) << "an open closes the chooser";
        if (c.opens) {
            // finish_job runs the queued open to completion, so the loaded 5×2 picture can be
            // checked.
            finish_job(state);
            ASSERT_TRUE(state.document);
            EXPECT_EQ(state.document->image.width, 5u);
        }
    }
}

TEST(Tick, SiblingRequestWaitsForJobsAndQuestionsAndAsksBeforeDroppingEdits) {
    fs::path folder = made_folder("waits");
    fs::path image = folder / "foto.png";
    write_png(image, 2, 2);
    write_file(folder / OPEN_REQUEST_FILE, "file=" + image.string() + "\n");

    AppState state;
    FakeCommands commands;
    auto [sender, receiver] = make_oneshot<JobResult>();
    // A running job holds the request back: the file stays for a later tick and the state is not
    // yet marked as from a sibling.
    install_job(state, "Apro…", false, std::move(receiver));
    run_tick(state, Clock::now(), commands, folder);
    EXPECT_TRUE(fs::exists(folder / OPEN_REQUEST_FILE)) << "taken while a job runs";
    EXPECT_FALSE(state.from_sibling);

    state.running_job.reset();
    state.pending_action = document_action::CloseImage{};
    // next_tick is reset before each retry because the previous tick already moved it a second
    // ahead.
    state.next_tick = Clock::now();
    run_tick(state, Clock::now(), commands, folder);
    EXPECT_TRUE(fs::exists(folder / OPEN_REQUEST_FILE)) << "taken while a question waits";

    state.pending_action.reset();
    // With unsaved edits, the open becomes a pending Open question carrying the requested path,
    // and no job starts until it is answered.
    open_blank(state, 4, 3, true);
    state.next_tick = Clock::now();
    run_tick(state, Clock::now(), commands, folder);
    ASSERT_TRUE(state.pending_action);
    auto* open = std::get_if<document_action::Open>(&*state.pending_action);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->path, image.string());
    EXPECT_FALSE(state.running_job);
}

TEST(CloseRequest, HeldBackOnlyForUnsavedChanges) {
    struct Case {
        // Whether the window asked to close, a document is open, it is modified and closing was
        // already allowed, then whether the close is expected to be held for confirmation.
        bool requested, document, modified, allowed, held;
    } cases[] = {
        {true, true, true, false, true},    {true, true, false, false, false},
        {true, false, false, false, false}, {true, true, true, true, false},
        {false, true, true, false, false},
    };
    for (const Case& c : cases) {
        AppState state;
        if (c.document) {
            open_blank(state, 2, 2, c.modified);
        }
        state.close_allowed = c.allowed;
        FakeCommands commands;
        handle_close_request(state, c.requested, commands);
        EXPECT_EQ(state.show_close_confirm, c.held);
        // A held close makes exactly one call on the window; every other case makes none.
        EXPECT_EQ(commands.calls.size(), c.held ? 1u : 0u);
    }
}

TEST(JobPolling, LostJobIsReportedAndPollingAsksForFrames) {
    AppState state;
    FakeCommands idle;
    // With no job there is nothing to poll, and no repaint is asked for.
    poll_job(state, idle);
    EXPECT_FALSE(idle.repaint_after);

    auto [sender, receiver] = make_oneshot<JobResult>();
    install_job(state, "Ritocco…", false, std::move(receiver));
    FakeCommands commands;
    poll_job(state, commands);
    // While a job runs, polling asks for frames every 100 ms.
    EXPECT_EQ(commands.repaint_after, std::chrono::milliseconds(100));
    EXPECT_TRUE(state.running_job);

    { auto gone = std::move(sender); }
    // The sender was destroyed in the block above without sending, so the poll drops the job and
    // reports JOB_LOST_TEXT.
    poll_job(state, commands);
    EXPECT_FALSE(state.running_job);
    EXPECT_EQ(state.error_text, std::optional<std::string>(JOB_LOST_TEXT));
}

TEST(JobPolling, OpenFinishingAfterEditsAsksBeforeReplacingThem) {
    AppState state;
    open_blank(state, 4, 3, false);
    auto [sender, receiver] = make_oneshot<JobResult>();
    install_job(state, "Apro b.png…", false, std::move(receiver));
    // The history push after the job started makes the document modified, so the finished open
    // must not replace it.
    push_history(state, RgbaImage::filled(4, 3, 1, 1, 1, 255), "Pennello");  // edited meanwhile
    sender.send(job_result::Opened{"/tmp/b.png", RgbaImage::filled(9, 9), {}});
    FakeCommands commands;
    poll_job(state, commands);
    ASSERT_TRUE(state.document);
    EXPECT_EQ(state.document->image.width, 4u) << "the edits are still there";
    EXPECT_TRUE(state.document->modified);
    ASSERT_TRUE(state.pending_action);
    // The 9×9 result is not applied; instead, an Open question for its path waits to be answered.
    EXPECT_EQ(std::get<document_action::Open>(*state.pending_action).path, "/tmp/b.png");
}

TEST(Textures, UploadedOnceReplacedInPlaceAndFreed) {
    FakeTextures textures;
    AppState state;
    sync_textures(state, textures);
    // The logo is uploaded on the first sync, with no document open.
    ASSERT_TRUE(state.logo_texture);
    EXPECT_EQ(state.logo_texture->width(), 600u);
    EXPECT_EQ(state.logo_texture->height(), 156u);

    open_blank(state, 4, 3);
    sync_textures(state, textures);
    ASSERT_TRUE(state.image_texture);
    EXPECT_EQ(state.image_texture->name(), "immagine");
    // The image texture magnifies with nearest sampling and has mipmaps.
    EXPECT_TRUE(textures.live.at(state.image_texture->id()).options.nearest_magnify);
    EXPECT_TRUE(textures.live.at(state.image_texture->id()).options.mipmaps);
    EXPECT_EQ(state.image_texture_revision, state.document->revision);
    int creates = textures.creates;

    // With the document revision unchanged, a sync neither creates nor replaces a texture.
    sync_textures(state, textures);
    EXPECT_EQ(textures.creates, creates);
    EXPECT_EQ(textures.replaces, 0) << "nothing changed, nothing uploaded";

    push_history(state, RgbaImage::filled(4, 3, 0, 0, 0, 255), "Pennello");
    uint64_t id = state.image_texture->id();
    sync_textures(state, textures);
    EXPECT_EQ(state.image_texture->id(), id) << "same size: replaced in place";
    EXPECT_EQ(textures.replaces, 1);

    // A 3×4 picture no longer fits the 4×3 texture, so a new texture is made and the old id is
    // freed.
    push_history(state, RgbaImage::filled(3, 4, 0, 0, 0, 255), "Ruota");
    sync_textures(state, textures);
    EXPECT_EQ(state.image_texture->width(), 3u);
    EXPECT_EQ(textures.live.count(id), 0u) << "the old texture was freed";

    state.preview_picture = RgbaImage::filled(2, 2);
    state.preview_dirty = true;
    sync_textures(state, textures);
    ASSERT_TRUE(state.preview_texture);
    EXPECT_FALSE(state.preview_dirty);
    // Dropping the preview picture frees its texture on the next sync.
    state.preview_picture.reset();
    sync_textures(state, textures);
    EXPECT_FALSE(state.preview_texture);

    // Closing the image frees its texture, leaving only the logo live.
    apply_document_action(state, document_action::CloseImage{});
    sync_textures(state, textures);
    EXPECT_FALSE(state.image_texture);
    EXPECT_EQ(textures.live.size(), 1u) << "only the logo is left";
}

// A picture larger than the window's texture side is never shrunk (or
// uploaded whole) by the frame: a job makes the display copy while the window
// keeps drawing, and the frame only uploads that.
TEST(Textures, OversizedPictureIsShownThroughAJobsCopy) {
    FakeTextures textures;
    // Any side above 64 counts as oversized, so the 200×50 picture goes through display_job.
    textures.side_limit = 64;
    FakeCommands commands;
    AppState state;
    open_blank(state, 200, 50);
    sync_textures(state, textures);
    EXPECT_FALSE(state.image_texture) << "nothing uploaded before the copy is there";
    ASSERT_TRUE(state.display_job);
    slow_polling(state, commands);
    EXPECT_EQ(commands.repaint_after, JOB_POLL_PERIOD) << "frames keep coming meanwhile";

    // A 60 s deadline stops the loop from hanging if the copy never arrives. Each pass polls the
    // job and syncs, and one last sync after the job ends uploads the copy.
    auto give_up = std::chrono::steady_clock::now() + 60s;
    auto wait_for_copy = [&] {
        while (state.display_job) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up);
            std::this_thread::sleep_for(2ms);
            poll_job(state, commands);
            sync_textures(state, textures);
        }
        sync_textures(state, textures);
    };
    wait_for_copy();
    ASSERT_TRUE(state.image_texture);
    // 200×50 is scaled so the long side is 64: 64 × 50 / 200 = 16.
    EXPECT_EQ(state.image_texture->width(), 64u);
    EXPECT_EQ(state.image_texture->height(), 16u);
    EXPECT_EQ(state.image_texture_revision, state.document->revision);
    EXPECT_FALSE(state.display_copy) << "uploaded, the copy is let go";

    // An edit keeps the shown texture until its own copy arrives.
    push_history(state, RgbaImage::filled(200, 50, 1, 1, 1, 255), "Pennello");
    uint64_t id = state.image_texture->id();
    int replaces = textures.replaces;
    sync_textures(state, textures);
    EXPECT_EQ(textures.replaces, replaces);
    EXPECT_EQ(state.image_texture->id(), id);
    wait_for_copy();
    // The new copy has the same 64×16 size, so it replaces the texture in place under the same id.
    EXPECT_EQ(textures.replaces, replaces + 1);
    EXPECT_EQ(state.image_texture->id(), id);

    // Another picture's texture is not shown stretched over a new one.
    open_blank(state, 100, 300);
    sync_textures(state, textures);
    // The old 64×16 texture is dropped at once rather than shown for the new picture.
    EXPECT_FALSE(state.image_texture);
    wait_for_copy();
    ASSERT_TRUE(state.image_texture);
    // 300 is now the long side: 100 × 64 / 300 = 21.3, kept as 21.
    EXPECT_EQ(state.image_texture->width(), 21u);
    EXPECT_EQ(state.image_texture->height(), 64u);
}

TEST(Textures, VectorPreviewOnlyOnItsPageAndRedrawnForAnotherStyle) {
    FakeTextures textures;
    AppState state;
    auto doc = std::make_shared<trace::VectorDocument>();
    doc->width = 100;
    doc->height = 50;
    trace::TraceShape shape;
    shape.color = {200, 0, 0};
    shape.subpaths.resize(1);
    shape.subpaths[0].closed = true;
    // Each anchor's handles sit on its point, so the closed subpath is the rectangle from (10,10)
    // to (90,40).
    for (auto [x, y] : {std::pair{10.0, 10.0}, {90.0, 10.0}, {90.0, 40.0}, {10.0, 40.0}}) {
        geom::Anchor a;
        a.point = {x, y};
        a.in_handle = a.point;
        a.out_handle = a.point;
        shape.subpaths[0].anchors.push_back(a);
    }
    doc->shapes.push_back(shape);
    state.vector_result = doc;

    sync_textures(state, textures);
    EXPECT_FALSE(state.vector_texture) << "not on the Vettorializza page";

    state.page = Page::Vettorializza;
    sync_textures(state, textures);
    ASSERT_TRUE(state.vector_texture);
    // The 100×50 result is drawn 800 wide, so its height is 50 × 800 / 100 = 400.
    EXPECT_EQ(state.vector_texture->width(), 800u) << "narrow results are drawn 800 wide";
    EXPECT_EQ(state.vector_texture->height(), 400u);
    EXPECT_FALSE(state.vector_texture_lines);
    uint64_t id = state.vector_texture->id();

    // A second sync with nothing changed keeps the same texture id.
    sync_textures(state, textures);
    EXPECT_EQ(state.vector_texture->id(), id);
    // vector_view 2 redraws the result as lines, under a new texture.
    state.vector_view = 2;
    sync_textures(state, textures);
    EXPECT_TRUE(state.vector_texture_lines);
    EXPECT_NE(state.vector_texture->id(), id);

    state.vector_result.reset();
    sync_textures(state, textures);
    EXPECT_FALSE(state.vector_texture);
}

TEST(Textures, VeryTallVectorResultIsDrawnWithinTheTextureSide) {
    FakeTextures textures;
    textures.side_limit = 1000;
    AppState state;
    auto doc = std::make_shared<trace::VectorDocument>();
    doc->width = 10;
    doc->height = 5000;  // 400 000 px tall at the view's 800 px width
    state.vector_result = doc;
    state.page = Page::Vettorializza;
    sync_textures(state, textures);
    ASSERT_TRUE(state.vector_texture) << "something is always shown";
    // At 800 wide the result would be 400 000 px tall. The 1000 px side limit sets the height, and
    // the width follows: 10 × 1000 / 5000 = 2.
    EXPECT_EQ(state.vector_texture->height(), 1000u);
    EXPECT_EQ(state.vector_texture->width(), 2u);
}

TEST(ChooserResult, ActsByPurpose) {
    fs::path folder = made_folder("chooser");
    write_png(folder / "b.png", 2, 2);
    write_png(folder / "a.png", 2, 2);
    write_file(folder / "note.txt", "x");

    AppState state;
    auto open_chooser = [&](ChooserPurpose purpose) {
        FileChooser c;
        c.folder = folder;
        state.chooser = std::move(c);
        state.chooser_purpose = purpose;
    };

    open_chooser(ChooserPurpose::Open);
    // Nothing leaves the chooser open; a result with the close flag set closes it without opening
    // anything.
    act_on_chooser_result(state, chooser_result::Nothing{}, false);
    EXPECT_TRUE(state.chooser) << "still choosing";
    act_on_chooser_result(state, chooser_result::Files{{folder / "x.png"}}, true);
    EXPECT_FALSE(state.chooser) << "the close button closes without acting";
    EXPECT_FALSE(state.running_job);

    open_chooser(ChooserPurpose::AddImages);
    state.batch_paths = {folder / "a.png"};
    // a.png is already listed, so only b.png is appended, and the files' folder becomes the last
    // folder.
    act_on_chooser_result(state, chooser_result::Files{{folder / "a.png", folder / "b.png"}},
                          false);
    EXPECT_EQ(state.batch_paths, (std::vector<fs::path>{folder / "a.png", folder / "b.png"}));
    EXPECT_EQ(state.settings.ultima_cartella, std::optional<fs::path>(folder));

    open_chooser(ChooserPurpose::AddFolder);
    state.batch_paths = {folder / "b.png"};
    state.settings.ultima_cartella.reset();
    // A folder adds its images not yet listed, after the existing ones: b.png stays first, a.png
    // follows and note.txt is left out.
    act_on_chooser_result(state, chooser_result::Folder{folder}, false);
    EXPECT_EQ(state.batch_paths, (std::vector<fs::path>{folder / "b.png", folder / "a.png"}));
    EXPECT_EQ(state.settings.ultima_cartella, std::optional<fs::path>(folder));

    open_chooser(ChooserPurpose::BatchOutput);
    act_on_chooser_result(state, chooser_result::Folder{folder / "out"}, false);
    EXPECT_EQ(state.batch_output, std::optional<fs::path>(folder / "out"));

    open_chooser(ChooserPurpose::Open);
    // Of several chosen files, only the first starts an open job.
    act_on_chooser_result(state, chooser_result::Files{{folder / "a.png", folder / "b.png"}},
                          false);
    ASSERT_TRUE(state.running_job);
    EXPECT_EQ(state.running_job->label, "Apro a.png…") << "only the first is opened";
}

TEST(ChooserResult, SavesTheSvgOrReportsWhyNot) {
    fs::path folder = made_folder("svg");
    AppState state;
    auto doc = std::make_shared<trace::VectorDocument>();
    doc->width = 10;
    doc->height = 10;
    state.vector_result = doc;

    state.chooser = FileChooser{};
    state.chooser_purpose = ChooserPurpose::SaveSvg;
    // Saving writes the SVG to the chosen path and reports it in the status text, leaving no .tmp
    // file beside it.
    act_on_chooser_result(state, chooser_result::Save{folder / "d.svg", "svg"}, false);
    EXPECT_NE(read_file(folder / "d.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(state.status_text, "Disegno a contorni salvato: " + (folder / "d.svg").string());
    EXPECT_FALSE(fs::exists(folder / "d.svg.tmp"));

    state.chooser = FileChooser{};
    // A missing parent folder makes the save fail, and the error text starts with the SVG prefix.
    act_on_chooser_result(state, chooser_result::Save{folder / "manca" / "d.svg", "svg"}, false);
    ASSERT_TRUE(state.error_text);
    EXPECT_EQ(state.error_text->rfind("SVG non salvato: ", 0), 0u);
}

TEST(SlowPolling, WhileFontsAreMissingOrABatchRuns) {
    AppState state;
    FakeCommands missing;
    // A fresh state has no font list yet, so slow polling asks for frames every 200 ms.
    slow_polling(state, missing);
    EXPECT_EQ(missing.repaint_after, std::chrono::milliseconds(200));

    // Once the slot holds a list, even an empty one, and no batch runs, no repaint is asked for.
    state.font_list_slot->fonts.emplace();
    FakeCommands idle;
    slow_polling(state, idle);
    EXPECT_FALSE(idle.repaint_after);

    state.batch_thread.emplace([] {});
    FakeCommands batch;
    slow_polling(state, batch);
    EXPECT_EQ(batch.repaint_after, std::chrono::milliseconds(200));
    // The thread is joined before reset because destroying a joinable std::thread calls
    // std::terminate.
    state.batch_thread->join();
    state.batch_thread.reset();
}

}  // namespace
}  // namespace pelorin

namespace pelorin {
namespace {

TEST(JobPolling, VectorisingGoesThroughTheFrontEnd) {
    AppState state;
    RgbaImage image = RgbaImage::filled(64, 48, 255, 255, 255, 255);
    // Paints a red 32×24 block, x 16–47 and y 12–35, on the white 64×48 image; each pixel is four
    // bytes, starting at (y × 64 + x) × 4.
    for (uint32_t y = 12; y < 36; ++y) {
        for (uint32_t x = 16; x < 48; ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * 64 + x) * 4];
            p[0] = 200, p[1] = 20, p[2] = 20;
        }
    }
    set_document(state, new_document(image, std::nullopt));
    VectorOptions options;
    apply_vector_preset(options, 1);
    // The job is started with preset 1 and run to its end by finish_job; success leaves shapes and
    // a status text starting with "Fatto: ".
    spawn_vectorize_job(state, "Vettorializzo…", options);
    finish_job(state);
    ASSERT_FALSE(state.error_text) << *state.error_text;
    ASSERT_TRUE(state.vector_result);
    EXPECT_FALSE(state.vector_result->shapes.empty());
    EXPECT_EQ(state.status_text.rfind("Fatto: ", 0), 0u) << state.status_text;
}

}  // namespace
}  // namespace pelorin
