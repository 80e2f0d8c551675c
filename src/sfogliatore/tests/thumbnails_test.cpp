/*
 * Tests thumbnail sizing, the background job that decodes picture files into thumbnails, and the
 * chooser's per-frame polling that turns them into textures. RecordingTextures and
 * RecordingCommands implement the texture and window interfaces by recording: the first keeps
 * every live texture in a map so a test can count creations and frees, and the second counts
 * repaint requests. The folder tests build a chooser over a scratch folder and poll in 5 ms steps
 * until the job's receiver goes or a deadline passes. They then check which files have textures,
 * which are marked unreadable and which keep the placeholder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "src/base/tests/address_space_child.h"
#include "src/base/text_utf8.h"
#include "src/formati/tests/grey_files.h"
#include "src/sfogliatore/file_chooser.h"
#include "src/sfogliatore/tests/chooser_fixture.h"

namespace pelorin {
namespace {

using testing::ScratchHome;

// Before the first fixture is made.
const int allocations_within_caps = test_support::keep_allocations_within_caps();

// Hands out ids from 1 upward and keeps each created texture in live until destroy erases it, so
// live.size() is the number of textures the chooser still holds; replace records nothing.
class RecordingTextures final : public TextureStore {
public:
    struct Entry {
        std::string name;
        uint32_t width;
        uint32_t height;
        TextureOptions options;
    };
    uint64_t create(const std::string& name, const RgbaImage& image,
                    TextureOptions options) override {
        // The stored size is the image's own, so a test can read back a thumbnail's width and
        // height from here as well as from the chooser.
        live[next] = Entry{name, image.width, image.height, options};
        return next++;
    }
    void replace(uint64_t, const RgbaImage&) override {}
    void destroy(uint64_t id) override { live.erase(id); }

    std::map<uint64_t, Entry> live;
    uint64_t next = 1;
};

// Records only repaint requests; the other window calls do nothing and the zoom stays at 1.
class RecordingCommands final : public WindowCommands {
public:
    void request_repaint() override { ++repaints; }
    void request_repaint_after(std::chrono::milliseconds) override {}
    void unminimise() override {}
    void focus() override {}
    void request_attention() override {}
    void cancel_close() override {}
    void close() override {}
    float zoom_factor() const override { return 1.0f; }
    void set_zoom_factor(float) override {}
    void set_cursor(Cursor) override {}
    int repaints = 0;
};

// thumbnail_size scales by min(96/w, 96/h), rounds each side and clamps it to 1..96. For 7x1 the
// ratio is 96/7, about 13.71, which gives 96x14. For 200x300 it is 0.32, which gives 64x96. For
// 1000x5 it is 0.096, and 5 x 0.096 rounds to 0, which the clamp lifts to 1.
TEST(ThumbnailSize, LongerSideBecomes96) {
    struct Case {
        uint32_t w, h, tw, th;
    };
    const std::vector<Case> cases = {
        {48, 24, 96, 48}, {1000, 10, 96, 1},  {1, 1000, 1, 96}, {96, 96, 96, 96},
        {3, 2, 96, 64},   {200, 300, 64, 96}, {1000, 5, 96, 1}, {7, 1, 96, 14},
    };
    for (const Case& c : cases) {
        auto [w, h] = thumbnail_size(c.w, c.h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h;
        // make_thumbnail on a real image must give the same size that thumbnail_size reports.
        RgbaImage small = make_thumbnail(RgbaImage::filled(c.w, c.h, 1, 2, 3, 255));
        EXPECT_EQ(small.width, c.tw);
        EXPECT_EQ(small.height, c.th);
        EXPECT_TRUE(small.valid());
    }
}

TEST(ThumbnailPolling, AtMostTwentyOnePerFrame) {
    RecordingTextures textures;
    RecordingCommands commands;
    FileChooser chooser;
    // With no receiver, poll_thumbnails returns before it asks for a repaint.
    chooser.poll_thumbnails(textures, commands);
    EXPECT_EQ(commands.repaints, 0) << "no receiver, no frames asked for";

    // The test plays the job here: it fills the stream itself, and poll_thumbnails only reads from
    // it.
    auto [sender, receiver] = make_stream<Thumbnail>();
    chooser.thumbnail_receiver.emplace(std::move(receiver));
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(sender.send(
            Thumbnail{"/f/" + std::to_string(i) + ".png", RgbaImage::filled(4, 2, 0, 0, 0, 255)}));
    }
    // Each poll takes at most 21 messages and then requests one repaint, so the 30 sent need two
    // polls, 21 then 9. The second poll stops at an empty stream while the sender is still open,
    // so the receiver stays.
    chooser.poll_thumbnails(textures, commands);
    EXPECT_EQ(chooser.thumbnail_textures.size(), 21u);
    chooser.poll_thumbnails(textures, commands);
    EXPECT_EQ(chooser.thumbnail_textures.size(), 30u);
    EXPECT_EQ(textures.live.size(), 30u);

    // The same path again replaces its texture and frees the old one.
    ASSERT_TRUE(sender.send(Thumbnail{"/f/0.png", RgbaImage::filled(2, 2, 0, 0, 0, 255)}));
    // insert_or_assign puts the new Texture in place of the old one, whose destruction is expected
    // to destroy its id, so the live count stays at 30.
    chooser.poll_thumbnails(textures, commands);
    EXPECT_EQ(textures.live.size(), 30u);
    EXPECT_EQ(chooser.thumbnail_textures.at("/f/0.png").width(), 2u);
    // One repaint for each of the three polls that had a receiver; the first poll, with none,
    // asked for nothing.
    EXPECT_EQ(commands.repaints, 3);

    // Closing the chooser frees every texture and tells the sender.
    chooser = FileChooser{};
    // Assigning a fresh chooser destroyed the old textures and the receiver; with the receiver
    // gone, send reports false.
    EXPECT_TRUE(textures.live.empty());
    EXPECT_FALSE(sender.send(Thumbnail{"/f/1.png", RgbaImage::filled(1, 1)}));
}

class Thumbnails : public ScratchHome {};

TEST_F(Thumbnails, ArriveForEveryDecodableImageOfTheFolder) {
    fs::path f = root_ / "foto";
    write_png(f / "largo.png", 48, 24);
    write_png(f / "alto.png", 10, 300);
    write_png(f / "quadro.png", 96, 96);
    touch(f / "rotto.png", "\x89PNG\r\n\x1a\n non davvero");

    RecordingTextures textures;
    RecordingCommands commands;
    // The last argument turns thumbnails on; the test expects create to have started a job for the
    // folder and to hold its receiver.
    FileChooser chooser = FileChooser::create("t", ChooserMode::PickOne, f, true);
    ASSERT_TRUE(chooser.thumbnail_receiver);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first loop waits for the three textures and the second for the job to end. Both stop at
    // the shared 60-second deadline, so a hung job fails the test instead of blocking it.
    while (chooser.thumbnail_textures.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        chooser.poll_thumbnails(textures, commands);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once the job has ended the receiver goes, and the damaged file shows
    // as unreadable rather than waiting for ever.
    while (chooser.thumbnail_receiver && std::chrono::steady_clock::now() < deadline) {
        chooser.poll_thumbnails(textures, commands);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(chooser.thumbnail_receiver);
    EXPECT_EQ(chooser.unreadable_files, std::set<fs::path>{f / "rotto.png"});
    const std::map<std::string, std::pair<uint32_t, uint32_t>> expected = {
        {"largo.png", {96, 48}}, {"alto.png", {3, 96}}, {"quadro.png", {96, 96}}};
    ASSERT_EQ(chooser.thumbnail_textures.size(), expected.size());
    for (const auto& [path, texture] : chooser.thumbnail_textures) {
        auto it = expected.find(path.filename().string());
        ASSERT_NE(it, expected.end()) << path;
        EXPECT_EQ(texture.width(), it->second.first) << path;
        EXPECT_EQ(texture.height(), it->second.second) << path;
        // Each texture is named after its path as text and made with all three options off, the
        // same as the thumbnail texture options.
        const RecordingTextures::Entry& entry = textures.live.at(texture.id());
        EXPECT_EQ(entry.name, lossy_path_text(path));
        EXPECT_FALSE(entry.options.nearest_magnify);
        EXPECT_FALSE(entry.options.mipmaps);
        EXPECT_FALSE(entry.options.repeat);
    }

    // A new listing drops the old thumbnails before any new one arrives.
    chooser.open_folder(root_);
    EXPECT_TRUE(chooser.thumbnail_textures.empty());
    EXPECT_TRUE(chooser.unreadable_files.empty());
    EXPECT_TRUE(textures.live.empty());
    EXPECT_FALSE(chooser.thumbnail_receiver) << "no image files: no job";
}

// Only a file that cannot be read shows as unreadable. A sound picture that
// is merely too large for a thumbnail (an A4 page scanned at 600 dpi, which
// the program opens, or a file longer than the limit) keeps the placeholder.
TEST_F(Thumbnails, PicturesTooLargeForAThumbnailKeepThePlaceholder) {
    // The three ways a cell can end up, compared by name for each file below.
    const std::string thumbnail = "anteprima", placeholder = "…", unreadable = "illeggibile";
    const fs::path f = root_ / "pagine";
    fs::create_directories(f);
    // One bit a pixel: a few megabytes to write, 139 MB to decode.
    constexpr uint32_t PAGE_WIDTH = 4960;
    constexpr uint32_t PAGE_HEIGHT = 7016;
    // One-bit rows pack 8 pixels a byte, rounded up: (4960 + 7) / 8 = 620 bytes, and 620 x 7016
    // gives 4,349,920 bytes of white.
    const size_t row_bytes = (PAGE_WIDTH + 7) / 8;
    const std::vector<uint8_t> white(row_bytes * PAGE_HEIGHT, 0xFF);
    testing::PngFixture page;
    page.width = PAGE_WIDTH;
    page.height = PAGE_HEIGHT;
    page.bit_depth = 1;
    page.color_type = PNG_COLOR_TYPE_GRAY;
    page.rows = white.data();
    page.row_bytes = row_bytes;
    ASSERT_TRUE(testing::write_png_fixture((f / "pagina.png").c_str(), page));
    ASSERT_FALSE(testing::bilevel_tiff(f / "pagina.tif", PAGE_WIDTH, PAGE_HEIGHT, 1).empty());
    for (const char* name : {"pagina.png", "pagina.tif"}) {
        // Both pages must decode in full outside the thumbnail path and be larger than
        // THUMBNAIL_DECODE_LIMIT once decoded. Their placeholder then comes from the limit and not
        // from a failure.
        Result<RgbaImage> whole = load_image_file(f / name);
        ASSERT_TRUE(whole.ok()) << name << ": " << whole.error();
        ASSERT_GT(whole->pixels.size(), THUMBNAIL_DECODE_LIMIT) << name;
    }
    // A small picture followed by more bytes than the limit (a sparse tail).
    write_png(f / "coda.png", 8, 8);
    // The file grows to one byte past the limit, so its length alone puts it over, though the PNG
    // at its start is sound.
    fs::resize_file(f / "coda.png", THUMBNAIL_DECODE_LIMIT + 1);
    write_png(f / "piccola.png", 8, 8);
    touch(f / "rotto.png", "\x89PNG\r\n\x1a\n non davvero");
    // Eight bytes that the loader must refuse, making rotta.tif unreadable.
    touch(f / "rotta.tif", std::string("II*\0\xff\xff\xff\x7f", 8));
    const std::map<std::string, std::string> expected = {
        {"pagina.png", placeholder}, {"pagina.tif", placeholder}, {"coda.png", placeholder},
        {"piccola.png", thumbnail},  {"rotto.png", unreadable},   {"rotta.tif", unreadable},
    };

    RecordingTextures textures;
    RecordingCommands commands;
    FileChooser chooser = FileChooser::create("t", ChooserMode::PickOne, f, true);
    // All six files are listed, including those that never get a thumbnail.
    ASSERT_EQ(chooser.files.size(), expected.size());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (chooser.thumbnail_receiver && std::chrono::steady_clock::now() < deadline) {
        chooser.poll_thumbnails(textures, commands);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(chooser.thumbnail_receiver) << "the job has ended";
    for (const auto& [name, shown] : expected) {
        const fs::path path = f / name;
        // A file with neither a texture nor an unreadable mark is one the job passed over without
        // a message, which is how thumbnail_of's size refusal shows.
        const std::string got = chooser.thumbnail_textures.count(path) != 0 ? thumbnail
                                : chooser.unreadable_files.count(path) != 0 ? unreadable
                                                                            : placeholder;
        EXPECT_EQ(got, shown) << name;
    }
}

// The old folder's job has twelve pictures to go through when open_folder switches to the new
// folder.
TEST_F(Thumbnails, NothingOfTheOldFolderShowsInTheNewOne) {
    for (int i = 0; i < 12; ++i) {
        write_png(root_ / "vecchia" / ("v" + std::to_string(i) + ".png"), 300, 200);
    }
    write_png(root_ / "nuova" / "n.png", 20, 10);

    RecordingTextures textures;
    RecordingCommands commands;
    FileChooser chooser = FileChooser::create("t", ChooserMode::PickOne, root_ / "vecchia", true);
    chooser.poll_thumbnails(textures, commands);
    // open_folder drops the old receiver, so the old job returns at its next file, where it checks
    // receiver_alive before decoding.
    chooser.open_folder(root_ / "nuova");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (chooser.thumbnail_textures.empty() && std::chrono::steady_clock::now() < deadline) {
        chooser.poll_thumbnails(textures, commands);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A further wait and poll would pick up any late message from the old job; none may arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    chooser.poll_thumbnails(textures, commands);
    ASSERT_EQ(chooser.thumbnail_textures.size(), 1u);
    EXPECT_EQ(chooser.thumbnail_textures.begin()->first, root_ / "nuova" / "n.png");
    // Any textures the first poll made for the old folder were freed by open_folder.
    EXPECT_EQ(textures.live.size(), 1u);
}

// 3000 entries is the largest listing that still gets a job, and the 3001st file, ultima.png,
// turns it off. The files are empty, so only their count and names matter here.
TEST_F(Thumbnails, JobOnlyForWantedAndBoundedListings) {
    fs::path f = root_ / "tante";
    fs::create_directories(f);
    for (int i = 0; i < 3000; ++i) {
        touch(f / ("v" + std::to_string(i) + ".png"), "");
    }
    EXPECT_TRUE(FileChooser::create("t", ChooserMode::PickMany, f, true).thumbnail_receiver)
        << "3000 files still get thumbnails";
    // Passing false as the last argument switches thumbnails off whatever the count.
    EXPECT_FALSE(FileChooser::create("t", ChooserMode::PickMany, f, false).thumbnail_receiver)
        << "thumbnails switched off";
    touch(f / "ultima.png", "");
    EXPECT_FALSE(FileChooser::create("t", ChooserMode::PickMany, f, true).thumbnail_receiver)
        << "3001 files get placeholders only";
}

TEST(ThumbnailJob, StopsWhenNobodyListens) {
    // The receiver is gone before the first send: the job returns instead of
    // decoding the rest of its list (a missing file is skipped, not fatal).
    fs::path dir = fs::temp_directory_path() / ("pelorin_thumbjob_" + std::to_string(getpid()));
    fs::create_directories(dir);
    RgbaImage image = RgbaImage::filled(5, 5, 1, 2, 3, 255);
    ASSERT_TRUE(save_image_file(image, dir / "a.png", SaveOptions{}));
    auto [sender, receiver] = make_stream<Thumbnail>();
    { StreamReceiver<Thumbnail> gone = std::move(receiver); }
    // Called with no gate, so nothing is locked; the dead receiver makes the job return before
    // thumbnail_of is reached for any path.
    thumbnail_job(std::move(sender), {dir / "manca.png", dir / "a.png", dir / "a.png"});

    auto [sender2, receiver2] = make_stream<Thumbnail>();
    // Runs to completion on this thread, so every message is already queued when try_receive is
    // called. manca.png does not exist, which is a load failure and not a size refusal, so it is
    // sent as an empty image.
    thumbnail_job(std::move(sender2), {dir / "manca.png", dir / "a.png"});
    std::optional<Thumbnail> got;
    EXPECT_EQ(receiver2.try_receive(got), Received::Message);
    EXPECT_EQ(got->path, dir / "manca.png");
    EXPECT_TRUE(got->image.empty()) << "a missing file is unreadable";
    got.reset();
    EXPECT_EQ(receiver2.try_receive(got), Received::Message);
    EXPECT_EQ(got->path, dir / "a.png");
    EXPECT_EQ(got->image.width, 96u);
    // The sender was destroyed when thumbnail_job returned, so after the two messages the stream
    // reports SenderGone.
    EXPECT_EQ(receiver2.try_receive(got), Received::SenderGone)
        << "one message a file, then closed";
    fs::remove_all(dir);
}

// Once the job has ended and every thumbnail was taken, the chooser stops
// asking for frames.
TEST(ThumbnailPolling, ReceiverIsDroppedOnceClosedAndEmpty) {
    RecordingTextures textures;
    RecordingCommands commands;
    FileChooser chooser;
    auto [sender, receiver] = make_stream<Thumbnail>();
    chooser.thumbnail_receiver.emplace(std::move(receiver));
    ASSERT_TRUE(sender.send(Thumbnail{"/f/a.png", RgbaImage::filled(2, 2, 0, 0, 0, 255)}));
    ASSERT_TRUE(sender.send(Thumbnail{"/f/b.png", RgbaImage{}}));
    sender.close();
    // One poll takes a.png as a texture and b.png's empty image as unreadable. It then sees
    // SenderGone, drops the receiver and returns before it requests a repaint.
    chooser.poll_thumbnails(textures, commands);
    EXPECT_FALSE(chooser.thumbnail_receiver);
    EXPECT_EQ(chooser.thumbnail_textures.size(), 1u);
    EXPECT_EQ(chooser.unreadable_files, std::set<fs::path>{"/f/b.png"});
    int asked = commands.repaints;
    // Later polls return at once, since there is no receiver.
    for (int frame = 0; frame < 5; ++frame) {
        chooser.poll_thumbnails(textures, commands);
    }
    EXPECT_EQ(commands.repaints, asked) << "no frames asked for after the last thumbnail";
}

// Re-entering a folder several times never runs two decodes side by side,
// and a 35-byte file declaring a 23000 × 23000 picture is passed over at
// once instead of being decoded: it keeps the placeholder.
TEST_F(Thumbnails, OneDecodeAtATimeAndHugeDeclaredSizesAreRefused) {
    fs::path f = root_ / "grandi";
    fs::create_directories(f);
    const std::vector<uint8_t> gif = {'G',  'I',  'F',  '8',  '9',  'a',  0xD8, 0x59, 0xD8,
                                      0x59, 0x80, 0,    0,    0,    0,    0,    255,  255,
                                      255,  0x2C, 0,    0,    0,    0,    1,    0,    1,
                                      0,    0,    0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    touch(f / "enorme.gif", std::string(gif.begin(), gif.end()));
    write_png(f / "piccola.png", 8, 8);

    RecordingTextures textures;
    RecordingCommands commands;
    FileChooser chooser = FileChooser::create("t", ChooserMode::PickOne, f, true);
    // Each job locks this shared mutex around the decoding of one file; holding it here keeps
    // every job waiting.
    std::shared_ptr<std::mutex> gate = chooser.thumbnail_gate;
    {
        // While another decode holds the gate, no job of this chooser decodes.
        std::lock_guard<std::mutex> busy(*gate);
        for (int i = 0; i < 4; ++i) {
            // Each open_folder starts a job for the same folder and drops the previous receiver;
            // all the jobs block on the gate held above.
            chooser.open_folder(f);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        chooser.poll_thumbnails(textures, commands);
        EXPECT_TRUE(chooser.thumbnail_textures.empty());
        EXPECT_TRUE(chooser.unreadable_files.empty());
    }
    EXPECT_EQ(chooser.thumbnail_gate, gate) << "every job of this chooser shares one gate";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Once the gate is free, the older jobs find their receivers gone and return. The last job
    // decodes piccola.png and passes over enorme.gif by its declared size, so no file is
    // unreadable.
    while (chooser.thumbnail_receiver && std::chrono::steady_clock::now() < deadline) {
        chooser.poll_thumbnails(textures, commands);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(chooser.thumbnail_receiver);
    EXPECT_TRUE(chooser.unreadable_files.empty());
    ASSERT_EQ(chooser.thumbnail_textures.size(), 1u);
    EXPECT_EQ(chooser.thumbnail_textures.begin()->first, f / "piccola.png");
}

// A file whose decoding runs out of memory is unreadable like any other, and
// the files after it still get their thumbnails. The panorama's picture
// (4 MiB) fits the room the job has, but not the rows it turns upright as
// well.
TEST_F(Thumbnails, AFileThatRunsOutOfMemoryLeavesTheRestOfTheFolderGoing) {
#ifdef PELORIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
#endif
    const fs::path f = root_ / "poca_memoria";
    fs::create_directories(f);
    ASSERT_FALSE(testing::grey_tiff(f / "panorama.tif", 1u << 18, 4, 6).empty());
    write_png(f / "piccola.png", 8, 8);
    // The job runs in a child process whose address space is capped at 6u << 20 bytes, 6 MiB, and
    // the child writes what it received into text.
    const test_support::ChildEnd end = test_support::wait_for(
        test_support::start_with_address_space(6u << 20, [&](std::string& text) {
            auto [sender, receiver] = make_stream<Thumbnail>();
            // Runs to completion under the cap. panorama.tif's failure must come back from the
            // loader as an error, because a throw would end the job in its catch and piccola.png
            // would then get no message.
            thumbnail_job(std::move(sender), {f / "panorama.tif", f / "piccola.png"});
            // The cap is lifted before the report is built, so building the strings cannot run out
            // of room.
            test_support::lift_address_space_limit();
            for (std::optional<Thumbnail> got; receiver.try_receive(got) == Received::Message;
                 got.reset()) {
                text +=
                    got->path.filename().string() + " " + std::to_string(got->image.width) + "; ";
            }
            return 0;
        }));
    EXPECT_TRUE(end.exited);
    // A width of 0 is the empty image that marks panorama.tif unreadable; piccola.png's 8x8
    // becomes 96 wide.
    EXPECT_EQ(end.text, "panorama.tif 0; piccola.png 96; ");
}

}  // namespace
}  // namespace pelorin
