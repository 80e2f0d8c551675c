#include "src/app/piattaforma/handoff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "src/app/piattaforma/settings.h"
#include "src/base/tests/as_user.h"
#include "src/base/tests/child_text.h"
#include "src/base/tests/dead_pid.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/file_size_limit.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"
#include "src/scrittura/folder_lock.h"
#include "src/scrittura/replace_journal.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = test_support::register_scratch(false);

TEST(HandoffNames, BaseNameKeepsLettersDigitsAndDashes) {
    struct Case {
        std::string name, base;
    } cases[] = {
        {"Logo: Rosso & Blu.png", "Logo__Rosso___Blu_png"},
        {"perché-così 2.jpg", "perché-così_2_jpg"},
        {"__ciao__", "ciao"},
        {"!!! ...", "immagine"},
        {"", "immagine"},
        {"日本語.png", "日本語_png"},
        {std::string(80, 'a'), std::string(60, 'a')},
        // 60 characters, not 60 bytes.
        {std::string("è") + std::string(70, 'b'), "è" + std::string(59, 'b')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handoff_base_name(c.name), c.base) << c.name;
    }
    EXPECT_EQ(sanitize_file_name("_a b_"), "_a_b_");
}

TEST(Handoff, PngOnlyAnnouncesThePngTwice) {
    fs::path dir = fresh_folder("png") / "preparate";
    RgbaImage image = RgbaImage::filled(3, 2, 10, 20, 30, 255);
    Result<fs::path> sent = send_to_sibling(dir, "foto.png", image, std::nullopt, 0);
    ASSERT_TRUE(sent.ok()) << sent.error();
    fs::path png = dir / "foto_png_preparata.png";
    EXPECT_EQ(sent.value(), png);
    EXPECT_EQ(read_file(dir / "ritorno.txt"),
              "file=" + png.string() + "\npng=" + png.string() + "\npagina=auto\nda=Pelorin 1.1\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "foto_png_preparata.png",
                                                       "ritorno.txt"}));
    Result<RgbaImage> back = load_image_file(png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value().pixels, image.pixels);
}

TEST(Handoff, SvgIsAnnouncedAndOlderFilesAreReplaced) {
    fs::path dir = fresh_folder("svg");
    write_file(dir / "ritorno.txt", "vecchio\n");
    write_file(dir / "Logo_preparata.svg", "<svg>vecchio</svg>");
    RgbaImage image = RgbaImage::filled(2, 2, 0, 0, 0, 0);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    Result<fs::path> sent = send_to_sibling(dir, "Logo", image, svg, 2);
    ASSERT_TRUE(sent.ok()) << sent.error();
    fs::path svg_path = dir / "Logo_preparata.svg";
    fs::path png_path = dir / "Logo_preparata.png";
    EXPECT_EQ(sent.value(), svg_path);
    EXPECT_EQ(read_file(svg_path), svg);
    EXPECT_EQ(read_file(dir / "ritorno.txt"), "file=" + svg_path.string() +
                                                  "\npng=" + png_path.string() +
                                                  "\npagina=leggero\nda=Pelorin 1.1\n");
    // Nothing temporary is left beside the announced files.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "Logo_preparata.png",
                                                       "Logo_preparata.svg", "ritorno.txt"}));
}

// A name as long as the hand-off allows (sixty letters outside the Basic
// Multilingual Plane, four bytes each) sends again and again: the second
// names of its picture and drawing, cut to fit, never meet.
TEST(Handoff, ALongNameSendsAgain) {
    const fs::path dir = made_folder("lungo");
    std::string name;
    for (int i = 0; i < 57; ++i) {
        name += "\xF0\x90\x90\x80";  // U+10400, a Deseret capital letter
    }
    const std::string base = handoff_base_name(name);
    ASSERT_EQ(base, name);
    const std::vector<std::optional<std::string>> drawings = {"<svg>1</svg>", "<svg>2</svg>",
                                                              std::nullopt, std::nullopt};
    for (size_t i = 0; i < drawings.size(); ++i) {
        SCOPED_TRACE("send " + std::to_string(i + 1));
        const RgbaImage image = RgbaImage::filled(2, 2, static_cast<uint8_t>(i), 0, 0, 255);
        Result<fs::path> sent = send_to_sibling(dir, name, image, drawings[i], 0);
        ASSERT_TRUE(sent.ok()) << sent.error();
        std::vector<std::string> want = {HANDOFF_LOCK_FILE, base + "_preparata.png", "ritorno.txt"};
        if (drawings[i]) {
            want.push_back(base + "_preparata.svg");
            EXPECT_EQ(read_file(dir / (base + "_preparata.svg")), *drawings[i]);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_in(dir), want);
    }
}

TEST(Handoff, FailuresStopWithTheirMessage) {
    fs::path base = fresh_folder("fail");
    write_file(base / "blocker", "x");
    Result<fs::path> no_folder = send_to_sibling(base / "blocker" / "preparate", "a",
                                                 RgbaImage::filled(1, 1), std::nullopt, 1);
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().rfind("Cartella di Nodaria non creata: ", 0), 0u);

    // A folder where the SVG should go stops the send before anything is
    // written: no PNG beside it, no ritorno.txt.
    fs::path dir = base / "p";
    fs::create_directories(dir / "b_preparata.svg");
    Result<fs::path> no_svg = send_to_sibling(dir, "b", RgbaImage::filled(1, 1), "<svg/>", 1);
    ASSERT_FALSE(no_svg.ok());
    EXPECT_EQ(no_svg.error().rfind("SVG non salvato: ", 0), 0u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "b_preparata.svg"}));
}

// A hand-off that fails half way leaves the previous one whole: no new PNG
// beside the old SVG, the old ritorno.txt, and nothing temporary.
TEST(Handoff, AFailureHalfWayKeepsThePreviousHandoffWhole) {
    fs::path dir = fresh_folder("half");
    write_file(dir / "b_preparata.png", "vecchio png");
    write_file(dir / "b_preparata.svg", "<svg>vecchio</svg>");
    write_file(dir / "ritorno.txt", "vecchio\n");
    const std::string big_svg = "<svg>" + std::string(20000, ' ') + "</svg>";
    Result<fs::path> sent = [&] {
        FileSizeLimit limit(4000);  // room for the tiny PNG, not for the SVG
        return send_to_sibling(dir, "b", RgbaImage::filled(2, 2, 9, 9, 9, 255), big_svg, 0);
    }();
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().rfind("SVG non salvato: ", 0), 0u) << sent.error();
    EXPECT_EQ(read_file(dir / "b_preparata.png"), "vecchio png");
    EXPECT_EQ(read_file(dir / "b_preparata.svg"), "<svg>vecchio</svg>");
    EXPECT_EQ(read_file(dir / "ritorno.txt"), "vecchio\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "b_preparata.png",
                                                       "b_preparata.svg", "ritorno.txt"}));

    // The same when ritorno.txt itself cannot be written: the limit lets the
    // PNG through, so the older drawing would go if it were taken away first.
    const RgbaImage pixel = RgbaImage::filled(1, 1, 9, 9, 9, 255);
    const fs::path png = dir / "b_preparata.png";
    Result<Bytes> png_bytes = encode_or_fail(pixel, SaveOptions{"png", 90, {255, 255, 255}});
    ASSERT_TRUE(png_bytes.ok());
    const size_t return_bytes = handoff_return_text(png, png, 0).size();
    ASSERT_LT(png_bytes.value().size(), return_bytes);
    Result<fs::path> no_return = [&] {
        FileSizeLimit limit(png_bytes.value().size());
        return send_to_sibling(dir, "b", pixel, std::nullopt, 0);
    }();
    ASSERT_FALSE(no_return.ok());
    EXPECT_EQ(no_return.error().rfind("ritorno.txt non scritto: ", 0), 0u) << no_return.error();
    EXPECT_EQ(read_file(dir / "b_preparata.svg"), "<svg>vecchio</svg>");
    EXPECT_EQ(read_file(dir / "b_preparata.png"), "vecchio png");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "b_preparata.png",
                                                       "b_preparata.svg", "ritorno.txt"}));
}

// Each send replaces both prepared files of its base name: one without a
// drawing takes away the drawing an earlier send left, which shows another
// picture. Only the name goes, never what a link there names, and another
// base name's drawing stays. A folder there stops the send before anything
// changes, as it stops a send with a drawing.
TEST(Handoff, ASendWithoutDrawingTakesAwayTheOlderDrawing) {
    enum class Older { Drawing, LinkToFile, DanglingLink, Folder };
    struct Case {
        const char* what;
        Older older;
        bool sent;
    } cases[] = {
        {"an earlier send's drawing", Older::Drawing, true},
        {"a link to a file elsewhere", Older::LinkToFile, true},
        {"a dangling link", Older::DanglingLink, true},
        {"a folder", Older::Folder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path root = made_folder("older");
        fs::path dir = root / "preparate";
        fs::path svg = dir / "b_preparata.svg";
        write_file(root / "altrove.svg", "<svg>altrove</svg>");
        fs::create_directories(dir);
        switch (c.older) {
            case Older::Drawing:
                ASSERT_TRUE(send_to_sibling(dir, "b", RgbaImage::filled(600, 400), "<svg/>", 0));
                break;
            case Older::LinkToFile:
                fs::create_symlink(root / "altrove.svg", svg);
                break;
            case Older::DanglingLink:
                fs::create_symlink(root / "manca.svg", svg);
                break;
            case Older::Folder:
                fs::create_directories(svg);
                break;
        }
        write_file(dir / "c_preparata.svg", "<svg>altra</svg>");
        write_file(dir / "ritorno.txt", "vecchio\n");

        const RgbaImage image = RgbaImage::filled(3, 2, 10, 20, 30, 255);
        Result<fs::path> sent = send_to_sibling(dir, "b", image, std::nullopt, 0);
        fs::path png = dir / "b_preparata.png";
        if (c.sent) {
            ASSERT_TRUE(sent.ok()) << sent.error();
            EXPECT_EQ(sent.value(), png);
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "b_preparata.png",
                                                               "c_preparata.svg", "ritorno.txt"}));
            EXPECT_EQ(read_file(dir / "ritorno.txt").rfind("file=" + png.string() + "\n", 0), 0u);
            Result<RgbaImage> back = load_image_file(png);
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back.value(), image);
        } else {
            ASSERT_FALSE(sent.ok());
            EXPECT_EQ(sent.error().rfind("SVG precedente non tolto: ", 0), 0u) << sent.error();
            EXPECT_TRUE(fs::is_directory(svg));
            EXPECT_EQ(read_file(dir / "ritorno.txt"), "vecchio\n");
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "b_preparata.svg",
                                                               "c_preparata.svg", "ritorno.txt"}));
        }
        EXPECT_EQ(read_file(dir / "c_preparata.svg"), "<svg>altra</svg>");
        EXPECT_EQ(read_file(root / "altrove.svg"), "<svg>altrove</svg>");
    }
}

// One send's picture, drawing and page.
struct Send {
    RgbaImage image;
    std::optional<std::string> svg;
    uint8_t pagina = 0;
};

// When ritorno.txt is there, it is what one of `sends` wrote, and the PNG and
// SVG of base name "b" are that send's: a reader never pairs the picture of
// one send with the drawing or the announcement of another.
void expect_announced_files_belong_together(const fs::path& dir, const std::vector<Send>& sends) {
    const fs::path ritorno = dir / "ritorno.txt";
    if (!fs::exists(ritorno)) {  // a dangling link announces nothing either
        return;
    }
    const std::string text = read_file(ritorno);
    const fs::path png = dir / "b_preparata.png";
    const fs::path svg = dir / "b_preparata.svg";
    bool announced = false;
    std::string mismatch;
    for (const Send& send : sends) {
        if (text != handoff_return_text(send.svg ? svg : png, png, send.pagina)) {
            continue;
        }
        announced = true;
        Result<RgbaImage> back = load_image_file(png);
        if (!back) {
            mismatch = "no picture: " + back.error();
            continue;
        }
        if (!(back.value() == send.image)) {
            mismatch = "a picture of " + std::to_string(back.value().width) + "×" +
                       std::to_string(back.value().height) + " pixels, of another send";
        } else if (send.svg && read_file(svg) != *send.svg) {
            mismatch = "a drawing of another send";
        } else if (!send.svg && fs::is_regular_file(fs::symlink_status(svg))) {
            mismatch = "a drawing beside a send without one";
        } else {
            return;  // the files of this send
        }
    }
    if (announced) {
        ADD_FAILURE() << mismatch << " beside " << text;
    } else {
        ADD_FAILURE() << "ritorno.txt of no send: " << text;
    }
}

// A file's bytes, a link's target, or a folder.
std::string entry_at(const fs::path& p) {
    if (fs::is_symlink(p)) {
        return "link to " + fs::read_symlink(p).string();
    }
    if (fs::is_directory(p)) {
        return "folder";
    }
    return read_file(p);
}

// Every entry of a folder but the temporary files of a run cut short.
std::map<std::string, std::string> entries_in(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const std::string& name : names_in(dir)) {
        if (!name.ends_with(".tmp")) {
            entries[name] = entry_at(dir / name);
        }
    }
    return entries;
}

// A file of the previous hand-off, or a folder at one of its names, that the
// send may not replace or remove, with and without a drawing. The sender
// shares a sticky folder everyone may write; the previous hand-off is his.
// The send fails with its message before any name changes: the previous
// hand-off is there byte for byte, links included, with nothing left
// behind, so a reader never pairs the picture of one send with the drawing
// or the announcement of another.
TEST(Handoff, AFailedSendNeverAnnouncesFilesOfTwoSends) {
    if (!can_switch_user()) {
        GTEST_SKIP() << "needs the superuser to send as another user";
    }
    constexpr uid_t SENDER = 5001;
    constexpr uid_t OTHER = 5002;
    enum class InTheWay {
        OtherUsersDrawing,
        OtherUsersDrawingReturnLinked,
        FolderAtDrawing,
        ReadOnlyDrawing,
        OtherUsersReturn,
        FolderAtReturn,
        OtherUsersPicture,
        OtherUsersPictureReturnLinked,
        FolderAtPicture,
    };
    struct Case {
        const char* what;
        InTheWay way;
        const char* with_drawing;     // the message's start, with a drawing
        const char* without_drawing;  // and without one
        std::string reason;           // the message's end, when it is known
    } cases[] = {
        {"another user's drawing anyone may write", InTheWay::OtherUsersDrawing,
         "SVG non salvato: ", "SVG precedente non tolto: ", std::strerror(EPERM)},
        {"another user's drawing, ritorno.txt a link", InTheWay::OtherUsersDrawingReturnLinked,
         "SVG non salvato: ", "SVG precedente non tolto: ", std::strerror(EPERM)},
        {"a folder at the drawing's name", InTheWay::FolderAtDrawing,
         "SVG non salvato: ", "SVG precedente non tolto: ", ""},
        {"a read-only drawing", InTheWay::ReadOnlyDrawing,
         "SVG non salvato: ", "SVG precedente non tolto: ", READ_ONLY_TEXT},
        {"another user's ritorno.txt anyone may write", InTheWay::OtherUsersReturn,
         "ritorno.txt precedente non tolto: ", "ritorno.txt precedente non tolto: ",
         std::strerror(EPERM)},
        {"a folder at ritorno.txt", InTheWay::FolderAtReturn,
         "ritorno.txt precedente non tolto: ", "ritorno.txt precedente non tolto: ", ""},
        {"another user's picture anyone may write", InTheWay::OtherUsersPicture,
         "Salvataggio non riuscito: ", "Salvataggio non riuscito: ", std::strerror(EPERM)},
        {"another user's picture, ritorno.txt a link", InTheWay::OtherUsersPictureReturnLinked,
         "Salvataggio non riuscito: ", "Salvataggio non riuscito: ", std::strerror(EPERM)},
        {"a folder at the picture's name", InTheWay::FolderAtPicture,
         "Salvataggio non riuscito: ", "Salvataggio non riuscito: ", ""},
    };
    const Send earlier{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    for (const Case& c : cases) {
        for (bool drawing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (drawing ? ", with a drawing" : ", without"));
            fs::path dir = made_folder("shared");
            ASSERT_EQ(::chmod(scratch_root().c_str(), 0755), 0);
            ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
            Send before = earlier;
            if (c.way == InTheWay::FolderAtDrawing) {
                before.svg.reset();
            }
            ASSERT_TRUE(send_to_sibling(dir, "b", before.image, before.svg, before.pagina));
            for (const std::string& name : names_in(dir)) {
                ASSERT_EQ(::chown((dir / name).c_str(), SENDER, SENDER), 0);
            }
            const fs::path svg = dir / "b_preparata.svg";
            const fs::path png = dir / "b_preparata.png";
            const fs::path ritorno = dir / "ritorno.txt";
            const fs::path kept_folder = made_folder("kept");
            const fs::path kept = kept_folder / "ritorno.txt";
            auto link_return = [&] {
                ASSERT_EQ(::chown(kept_folder.c_str(), SENDER, SENDER), 0);
                fs::rename(ritorno, kept);
                fs::create_symlink(kept, ritorno);
                ASSERT_EQ(::lchown(ritorno.c_str(), SENDER, SENDER), 0);
            };
            auto give_away = [&](const fs::path& file) {
                ASSERT_EQ(::chown(file.c_str(), OTHER, OTHER), 0);
                ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
            };
            switch (c.way) {
                case InTheWay::OtherUsersDrawingReturnLinked:
                    link_return();
                    [[fallthrough]];
                case InTheWay::OtherUsersDrawing:
                    give_away(svg);
                    break;
                case InTheWay::FolderAtDrawing:
                    fs::create_directories(svg);
                    break;
                case InTheWay::ReadOnlyDrawing:
                    ASSERT_EQ(::chmod(svg.c_str(), 0444), 0);
                    break;
                case InTheWay::OtherUsersReturn:
                    give_away(ritorno);
                    break;
                case InTheWay::FolderAtReturn:
                    fs::remove(ritorno);
                    fs::create_directories(ritorno / "dentro");
                    break;
                case InTheWay::OtherUsersPictureReturnLinked:
                    link_return();
                    [[fallthrough]];
                case InTheWay::OtherUsersPicture:
                    give_away(png);
                    break;
                case InTheWay::FolderAtPicture:
                    fs::remove(png);
                    fs::create_directories(png);
                    break;
            }
            const std::map<std::string, std::string> previous = entries_in(dir);
            const std::map<std::string, std::string> previous_kept = entries_in(kept_folder);

            Send next{RgbaImage::filled(3, 2, 10, 20, 30, 255), std::nullopt, 2};
            if (drawing) {
                next.svg = "<svg>dopo</svg>";
            }
            const std::string error = run_as({SENDER, SENDER, {}}, [&] {
                Result<fs::path> sent =
                    send_to_sibling(dir, "b", next.image, next.svg, next.pagina);
                return sent.ok() ? std::string("inviato") : sent.error();
            });
            const std::string start = drawing ? c.with_drawing : c.without_drawing;
            EXPECT_EQ(error.rfind(start, 0), 0u) << error;
            EXPECT_GT(error.size(), start.size()) << error;
            if (!c.reason.empty()) {
                EXPECT_EQ(error, start + c.reason);
            }
            if (c.way != InTheWay::FolderAtReturn && c.way != InTheWay::FolderAtPicture) {
                expect_announced_files_belong_together(dir, {before, next});
            }
            EXPECT_EQ(entries_in(dir), previous);
            EXPECT_EQ(entries_in(kept_folder), previous_kept);
        }
    }
}

// The folder as a send leaves it when it went through: its three files and
// the lock, nothing else.
void expect_nothing_else(const fs::path& dir, bool drawing = true) {
    std::vector<std::string> want = {HANDOFF_LOCK_FILE, "b_preparata.png"};
    if (drawing) {
        want.push_back("b_preparata.svg");
    }
    want.push_back("ritorno.txt");
    EXPECT_EQ(names_in(dir), want);
}

// A send killed at its `at`-th change: "" when it was, "inviato" when it
// ended before that.
std::string send_killed_at(const fs::path& dir, const Send& send, int at) {
    return text_of_child([&] {
        failing::rules() = failing::killed_at(dir.string(), at);
        Result<fs::path> sent = send_to_sibling(dir, "b", send.image, send.svg, send.pagina);
        failing::rules().clear();
        return sent.ok() ? std::string("inviato") : sent.error();
    });
}

// A run killed at any change of a name while it sends, once or twice in a
// row: at every point "ritorno.txt" names only files of one send that are
// there, and the PNG and SVG are never missing. The next start finishes what
// it left, back to the previous send whole or forward to the killed one
// once its announcement had its name; nothing of it is left. Then a send
// goes through whole, and again nothing else is in the folder.
TEST(Handoff, ASendKilledAtAnyStepLeavesOneSendWhole) {
    const Send first{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send second{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>seconda</svg>", 2};
    const Send third{RgbaImage::filled(2, 7, 40, 50, 60, 255), "<svg>terza</svg>", 0};
    const Send last{RgbaImage::filled(6, 1, 70, 80, 90, 255), std::nullopt, 1};
    auto expect_whole = [](const fs::path& dir, const std::vector<Send>& sends) {
        EXPECT_TRUE(fs::exists(dir / "b_preparata.png"));
        EXPECT_TRUE(fs::exists(dir / "b_preparata.svg"));
        expect_announced_files_belong_together(dir, sends);
    };
    int points = 0;
    for (int at = 0;; ++at) {
        SCOPED_TRACE("killed at change " + std::to_string(at));
        failing::RulesCleared cleared;
        const fs::path dir = made_folder("killed");
        ASSERT_TRUE(send_to_sibling(dir, "b", first.image, first.svg, first.pagina));
        const std::string killed = send_killed_at(dir, second, at);
        ASSERT_TRUE(killed.empty() || killed == "inviato") << killed;
        if (killed == "inviato") {
            expect_whole(dir, {second});
            expect_nothing_else(dir);
            points = at;
            break;
        }
        expect_whole(dir, {first, second});

        // A second send killed at any point after it, then one that goes
        // through, without a drawing.
        for (int then = 0;; ++then) {
            SCOPED_TRACE("then at change " + std::to_string(then));
            const fs::path twice = made_folder("twice");
            ASSERT_TRUE(send_to_sibling(twice, "b", first.image, first.svg, first.pagina));
            ASSERT_EQ(send_killed_at(twice, second, at), "");
            const std::string killed_again = send_killed_at(twice, third, then);
            ASSERT_TRUE(killed_again.empty() || killed_again == "inviato") << killed_again;
            expect_whole(twice, {first, second, third});
            ASSERT_TRUE(send_to_sibling(twice, "b", last.image, last.svg, last.pagina));
            expect_announced_files_belong_together(twice, {last});
            expect_nothing_else(twice, false);
            if (killed_again == "inviato") {
                break;
            }
        }

        // The next start finishes it: one send, whole and announced.
        tidy_handoff_folder(dir);
        EXPECT_TRUE(fs::exists(dir / "ritorno.txt"));
        expect_whole(dir, {first, second});
        expect_nothing_else(dir);
    }
    // Every change of a send was a point: the kept names, the journal, the
    // announcement's removal, the three placings and the clean-up.
    EXPECT_GE(points, 10);
}

// A sibling that loads the picture and the drawing while the user sends
// again and again finds both there every time: each name is replaced in one
// step.
TEST(Handoff, AReaderNeverFindsThePictureOrTheDrawingMissing) {
    const fs::path dir = made_folder("reader");
    ASSERT_TRUE(send_to_sibling(dir, "b", RgbaImage::filled(4, 4), "<svg>0</svg>", 0));
    std::atomic<bool> sending{true};
    std::atomic<int> reads{0};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (sending) {
            for (const char* name : {"b_preparata.png", "b_preparata.svg"}) {
                const int fd = ::open((dir / name).c_str(), O_RDONLY);
                if (fd < 0) {
                    ++missing;
                } else {
                    ::close(fd);
                }
                ++reads;
            }
        }
    });
    for (int i = 1; i <= 60; ++i) {
        const uint8_t shade = static_cast<uint8_t>(i);
        EXPECT_TRUE(send_to_sibling(dir, "b", RgbaImage::filled(4, 4, shade, shade, shade, 255),
                                    "<svg>" + std::to_string(i) + "</svg>", 0));
    }
    sending = false;
    reader.join();
    EXPECT_GT(reads.load(), 100);
    EXPECT_EQ(missing.load(), 0);
    expect_nothing_else(dir);
}

// Two windows (two processes) sending into one folder at about the same
// moment, round after round: each send goes through whole, one after the
// other. Whenever no send holds the folder, it announces one send whole, and
// nothing of another is left; so also at the end.
TEST(Handoff, TwoProgramsSendingAtOnceTakeTurns) {
    constexpr int ROUNDS = 40;
    const fs::path dir = made_folder("two");
    std::vector<Send> sends;
    for (int who = 0; who < 2; ++who) {
        for (int round = 0; round < ROUNDS; ++round) {
            const uint8_t shade = static_cast<uint8_t>(1 + who * ROUNDS + round);
            std::optional<std::string> svg;
            if (round % 3 != 2) {
                svg = "<svg>" + std::to_string(shade) + "</svg>";
            }
            sends.push_back({RgbaImage::filled(3 + who, 2, shade, 0, 0, 255), svg,
                             static_cast<uint8_t>(round % 3)});
        }
    }
    // Both programs are started before the auditor, which must not hand
    // them its lock, and set off at once.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::pair<pid_t, int>> windows;
    for (int who = 0; who < 2; ++who) {
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            ::close(answer[0]);
            char start = 0;
            (void)!::read(go[0], &start, 1);
            char sent = 0;
            for (int round = 0; round < ROUNDS; ++round) {
                const Send& send = sends[static_cast<size_t>(who * ROUNDS + round)];
                sent += send_to_sibling(dir, "b", send.image, send.svg, send.pagina).ok();
            }
            (void)!::write(answer[1], &sent, 1);
            ::_exit(0);
        }
        ::close(answer[1]);
        windows.push_back({child, answer[0]});
    }
    ::close(go[0]);
    std::atomic<bool> sending{true};
    std::atomic<int> audits{0};
    std::thread auditor([&] {
        while (sending) {
            Result<FolderLock> lock =
                lock_folder(dir / HANDOFF_LOCK_FILE, std::chrono::milliseconds(1000));
            if (!lock) {
                continue;
            }
            expect_announced_files_belong_together(dir, sends);
            for (const std::string& name : names_in(dir)) {
                EXPECT_TRUE(!name.ends_with(".old") && !name.ends_with(".tmp") &&
                            name != HANDOFF_JOURNAL_FILE)
                    << name;
            }
            ++audits;
        }
    });
    ::close(go[1]);  // off they go
    for (const auto& [child, answer] : windows) {
        char sent = 0;
        EXPECT_EQ(::read(answer, &sent, 1), 1);
        EXPECT_EQ(sent, ROUNDS);
        ::close(answer);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
    }
    sending = false;
    auditor.join();
    EXPECT_GT(audits.load(), 0);
    EXPECT_TRUE(fs::exists(dir / "ritorno.txt"));
    expect_announced_files_belong_together(dir, sends);
    EXPECT_EQ(names_in(dir).size(), fs::exists(dir / "b_preparata.svg") ? 4u : 3u);
}

// At start, what an ended send left goes, but only when no other window is
// sending into the folder at that moment: that send's files are its own.
TEST(Handoff, TheStartLeavesTheFolderToASendGoingOn) {
    const fs::path dir = made_folder("start");
    ASSERT_TRUE(send_to_sibling(dir, "b", RgbaImage::filled(2, 2), "<svg/>", 0));
    const std::string leftover = temp_file_name("b_preparata.png", temp_token(dead_pid(), 1, 2));
    write_file(dir / leftover, "x");
    {
        Result<FolderLock> sending =
            lock_folder(dir / HANDOFF_LOCK_FILE, std::chrono::milliseconds(0));
        ASSERT_TRUE(sending.ok()) << sending.error();
        tidy_handoff_folder(dir);
        EXPECT_TRUE(fs::exists(dir / leftover));
    }
    tidy_handoff_folder(dir);
    EXPECT_FALSE(fs::exists(dir / leftover));
    expect_nothing_else(dir);
}

// Once "ritorno.txt" has taken its name the send is out, even when the
// system reports the rename failed after doing it (as wine's can) and the
// sibling took the file at once: nothing is undone beneath it.
TEST(Handoff, AnAnnouncementPlacedButReportedFailedStands) {
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken by the sibling at once" : "left there");
        failing::RulesCleared cleared;
        const fs::path dir = made_folder("reported");
        ASSERT_TRUE(send_to_sibling(dir, "b", RgbaImage::filled(2, 2), "<svg>prima</svg>", 0));
        failing::Rule placed("rename", "/ritorno.txt", ENOMEM);
        placed.before = [&dir, taken](const std::string& to) {
            for (const std::string& name : names_in(dir)) {
                if (name.starts_with("ritorno.txt.") && name.ends_with(".tmp")) {
                    ASSERT_EQ(::rename((dir / name).c_str(), to.c_str()), 0);
                }
            }
            if (taken) {
                fs::remove(to);
            }
        };
        failing::rules() = {placed};
        const Send next{RgbaImage::filled(3, 3, 9, 8, 7, 255), "<svg>dopo</svg>", 2};
        Result<fs::path> sent = send_to_sibling(dir, "b", next.image, next.svg, next.pagina);
        EXPECT_EQ(failing::hits(), 1);
        failing::rules().clear();
        ASSERT_TRUE(sent.ok()) << sent.error();
        EXPECT_EQ(read_file(dir / "b_preparata.svg"), "<svg>dopo</svg>");
        Result<RgbaImage> back = load_image_file(dir / "b_preparata.png");
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), next.image);
        EXPECT_EQ(fs::exists(dir / "ritorno.txt"), !taken);
        expect_announced_files_belong_together(dir, {next});
        std::vector<std::string> want = {HANDOFF_LOCK_FILE, "b_preparata.png", "b_preparata.svg"};
        if (!taken) {
            want.push_back("ritorno.txt");
        }
        EXPECT_EQ(names_in(dir), want);
    }
}

// A flush that fails (a stick pulled, a network folder dropped) makes the
// write fail, though the name has changed: a save says so with the new
// bytes at the name, whether its file, its folder, a folder above it on FAT
// or a folder it cannot open for the flush (other than one it may not
// read) fails; a save into folders it makes writes nothing when one of
// their entries cannot be flushed; a send before its announcement brings
// the previous send back; after it, the announced files stay, a reader may
// have them, and so do the journal and the second names, with which the
// next send finishes this one.
TEST(FailedFlush, AWriteWhoseFlushFailsIsNoSuccess) {
    struct Case {
        const char* what;
        failing::Rule rule;
        bool sends;              // else a save of foto.png into flush/cartella
        const char* message;     // the error's start
        bool announced = false;  // the new send is out, unfinished
        bool fat = false;        // the save's folders say they are FAT
        const char* into = "";   // the folders under cartella the save makes
    };
    // The announcement's rename reported failed though done, then its flush.
    failing::Rule renamed("rename", "/ritorno.txt", EIO);
    renamed.before = [](const std::string& to) {
        const fs::path dir = fs::path(to).parent_path();
        for (const std::string& name : names_in(dir)) {
            if (name.starts_with("ritorno.txt.") && name.ends_with(".tmp")) {
                ::rename((dir / name).c_str(), to.c_str());
            }
        }
    };
    const std::string unsure =
        "«ritorno.txt» annuncia i file nuovi, ma potrebbero non essere "
        "sul disco: " +
        std::string(std::strerror(EIO));
    const Case cases[] = {
        {"the picture", {"fsync", "/b_preparata.png"}, true, "Salvataggio non riuscito: "},
        {"the drawing", {"fsync", "/b_preparata.svg"}, true, "SVG non salvato: "},
        {"the hand-off's folder, first with the journal",
         {"fsync", "/preparate"},
         true,
         "Diario «"},
        {"the hand-off's folder, then without ritorno.txt",
         {"fsync", "/preparate", EIO, 2},
         true,
         "ritorno.txt precedente non tolto: "},
        {"ritorno.txt", {"fsync", "/ritorno.txt"}, true, unsure.c_str(), true},
        {"ritorno.txt, its rename reported failed",
         {"fsync", "/ritorno.txt"},
         true,
         unsure.c_str(),
         true},
        {"a saved file", {"fsync", "/foto.png"}, false, "Salvataggio non riuscito: "},
        {"its folder", {"fsync", "/cartella"}, false, "Salvataggio non riuscito: "},
        {.what = "the folder above, on FAT",
         .rule = {"fsync", "/flush"},
         .sends = false,
         .message = "Salvataggio non riuscito: ",
         .fat = true},
        {.what = "the folder above new ones",
         .rule = {"fsync", "/cartella"},
         .sends = false,
         .message = "Cartella non creata: ",
         .into = "nuova/sotto"},
        {"its folder, which cannot be opened",
         {"openat", "/cartella", EIO, 0, -1},
         false,
         "Salvataggio non riuscito: "},
    };
    const Send before{RgbaImage::filled(2, 2, 1, 2, 3, 255), "<svg>prima</svg>", 0};
    const Send after{RgbaImage::filled(3, 3, 9, 8, 7, 255), "<svg>dopo</svg>", 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        const fs::path dir = made_folder("flush") / "preparate";
        if (!c.sends) {
            const fs::path folder = made_folder("flush") / "cartella";
            fs::create_directories(folder);
            write_file(folder / "foto.png", "vecchio");
            const fs::path into = *c.into ? folder / c.into : folder;
            if (c.fat) {
                failing::fat_under() = folder.parent_path().native();
            }
            failing::rules() = {c.rule};
            Result<fs::path> saved = save_image_file(after.image, into / "foto.png",
                                                     SaveOptions{"png", 90, {255, 255, 255}});
            EXPECT_GE(failing::hits(), 1);
            failing::rules().clear();
            failing::fat_under().clear();
            if (saved.ok()) {
                ADD_FAILURE() << "saved";
                continue;
            }
            EXPECT_EQ(saved.error(), c.message + std::string(std::strerror(EIO)));
            if (*c.into) {
                EXPECT_EQ(names_in(into), std::vector<std::string>{});
                EXPECT_EQ(read_file(folder / "foto.png"), "vecchio");
                continue;
            }
            Result<RgbaImage> back = load_image_file(folder / "foto.png");
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back.value(), after.image);
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"foto.png"});
            continue;
        }
        ASSERT_TRUE(send_to_sibling(dir, "b", before.image, before.svg, before.pagina));
        failing::rules() = {c.rule};
        if (std::string(c.what).ends_with("reported failed")) {
            failing::rules().insert(failing::rules().begin(), renamed);
        }
        Result<fs::path> sent = send_to_sibling(dir, "b", after.image, after.svg, after.pagina);
        EXPECT_GE(failing::hits(), 1);
        failing::rules().clear();
        if (sent.ok()) {
            ADD_FAILURE() << "sent";
            continue;
        }
        EXPECT_EQ(sent.error().rfind(c.message, 0), 0u) << sent.error();
        expect_announced_files_belong_together(dir, {c.announced ? after : before});
        ASSERT_TRUE(fs::exists(dir / "ritorno.txt"));
        EXPECT_EQ(fs::exists(dir / HANDOFF_JOURNAL_FILE), c.announced);
        // The next send finishes what this one left, and nothing else stays.
        ASSERT_TRUE(send_to_sibling(dir, "b", before.image, before.svg, before.pagina));
        expect_announced_files_belong_together(dir, {before});
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, "b_preparata.png",
                                                           "b_preparata.svg", "ritorno.txt"}));
    }
}

// A send whose lock file lost its name while it held it (a user tidying
// hidden files) can meet another send or a start in the folder, which puts
// the previous send back beneath it before its announcement takes its name.
// Its last rename then finds no temporary file; it reports success only
// when the folder announces it, and undoes nothing of the other's work.
TEST(Handoff, ASendReportsSuccessOnlyWhenTheFolderAnnouncesIt) {
    const Send first{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send mine{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>mia</svg>", 2};
    const Send other{RgbaImage::filled(2, 7, 40, 50, 60, 255), std::nullopt, 0};
    struct Case {
        const char* what;
        bool first_sent;
        bool other_sends;           // else a start tidies the folder
        std::optional<Send> after;  // what the folder then announces
    };
    const std::vector<Case> cases = {
        {"another send went through meanwhile", true, true, other},
        {"a start put the previous send back", true, false, first},
        {"a start took away the first send into the folder", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        const fs::path dir = made_folder("overtaken");
        if (c.first_sent) {
            ASSERT_TRUE(send_to_sibling(dir, "b", first.image, first.svg, first.pagina));
        }
        failing::Rule commit("rename", "/ritorno.txt", 0);  // goes through, after this
        commit.before = [&](const std::string&) {
            fs::remove(dir / HANDOFF_LOCK_FILE);
            if (c.other_sends) {
                EXPECT_TRUE(send_to_sibling(dir, "b", other.image, other.svg, other.pagina));
            } else {
                tidy_handoff_folder(dir);
            }
        };
        failing::rules() = {commit};
        Result<fs::path> sent = send_to_sibling(dir, "b", mine.image, mine.svg, mine.pagina);
        EXPECT_EQ(failing::hits(), 1);
        failing::rules().clear();
        if (sent.ok()) {
            ADD_FAILURE() << "sent";
            continue;
        }
        EXPECT_EQ(sent.error().rfind("ritorno.txt non scritto: ", 0), 0u) << sent.error();
        EXPECT_EQ(fs::exists(dir / "ritorno.txt"), c.after.has_value());
        if (c.after) {
            expect_announced_files_belong_together(dir, {*c.after});
        }
    }
}

// The names in a folder that end in `suffix`.
std::vector<std::string> names_ending(const fs::path& dir, const std::string& suffix) {
    std::vector<std::string> names = names_in(dir);
    std::erase_if(names, [&](const std::string& name) { return !name.ends_with(suffix); });
    return names;
}

// A folder where `first` went through and a send of `second` was then killed
// once its picture had taken its name: the previous picture and announcement
// are there only under their second names. `prepare` sets the folder up
// before the first send.
fs::path killed_after_the_picture(const std::string& name, const Send& first, const Send& second,
                                  const std::function<void(const fs::path&)>& prepare = {}) {
    for (int at = 0; at < 30; ++at) {
        const fs::path root = made_folder(name);
        const fs::path dir = root / "preparate";
        fs::create_directories(dir);
        if (prepare) {
            prepare(dir);
        }
        EXPECT_TRUE(send_to_sibling(dir, "b", first.image, first.svg, first.pagina));
        EXPECT_EQ(send_killed_at(dir, second, at), "");
        Result<RgbaImage> png = load_image_file(dir / "b_preparata.png");
        if (png && png.value() == second.image && !fs::exists(dir / "ritorno.txt")) {
            return dir;
        }
    }
    ADD_FAILURE() << "no send was killed with its picture placed";
    return {};
}

// The one journal set aside in a folder.
std::string set_aside_journal(const fs::path& dir) {
    std::vector<std::string> aside;
    for (const std::string& name : names_in(dir)) {
        if (name.starts_with(std::string(HANDOFF_JOURNAL_FILE) + ".") &&
            name.ends_with(".scartato")) {
            aside.push_back(name);
        }
    }
    EXPECT_EQ(aside.size(), 1u);
    return aside.empty() ? std::string() : aside.front();
}

std::string set_aside_text(const fs::path& kept) {
    return "Il diario di un invio precedente non si può usare: l'ho messo da parte in «" +
           kept.string() + "». Riprova l'invio.";
}

// A journal that cannot be used (garbage, one cut short, one of another
// version, one that fails to read) is no reason to remove anything: the
// previous send's picture and announcement, which a killed send left only
// under their second names, stay at every start and every send until a
// send has gone through. The send that meets such a journal sets it aside,
// says where, and changes nothing else; the next send goes through.
TEST(Handoff, AnUnusableJournalNeverCostsThePreviousSend) {
    const Send first{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send second{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>seconda</svg>", 2};
    const Send third{RgbaImage::filled(2, 7, 40, 50, 60, 255), std::nullopt, 0};
    struct Case {
        const char* what;
        std::function<std::string(const std::string& journal)> spoiled;
        bool read_fails;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const std::string&) { return std::string("\x7f\x01 non è un diario\n"); },
         false},
        {"cut short", [](const std::string& text) { return text.substr(0, text.size() - 5); },
         false},
        {"of another version",
         [](const std::string& text) { return "sostituzione 2" + text.substr(14); }, false},
        {"failing to read", [](const std::string& text) { return text; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        const fs::path dir = killed_after_the_picture("unusable", first, second);
        const fs::path journal = dir / HANDOFF_JOURNAL_FILE;
        const std::string text = c.spoiled(read_file(journal));
        write_file(journal, text);
        const std::vector<std::string> second_names = names_ending(dir, ".old");
        ASSERT_EQ(second_names.size(), 3u);
        auto spoil_reading = [&] {
            if (c.read_fails) {
                failing::rules() = {{"read", std::string("/") + HANDOFF_JOURNAL_FILE, EIO}};
            }
        };

        spoil_reading();
        tidy_handoff_folder(dir);
        failing::rules().clear();
        EXPECT_EQ(names_ending(dir, ".old"), second_names) << "at the start";

        spoil_reading();
        Result<fs::path> sent = send_to_sibling(dir, "b", third.image, third.svg, third.pagina);
        failing::rules().clear();
        if (sent.ok()) {
            ADD_FAILURE() << "sent";
            continue;
        }
        const std::string aside = set_aside_journal(dir);
        EXPECT_EQ(sent.error(), set_aside_text(dir / aside));
        EXPECT_EQ(read_file(dir / aside), text);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(names_ending(dir, ".old"), second_names) << "at the send that met it";

        tidy_handoff_folder(dir);
        EXPECT_EQ(names_ending(dir, ".old"), second_names) << "at the next start";

        ASSERT_TRUE(send_to_sibling(dir, "b", third.image, third.svg, third.pagina));
        expect_announced_files_belong_together(dir, {third});
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{HANDOFF_LOCK_FILE, aside,
                                                           "b_preparata.png", "ritorno.txt"}));
    }
}

// A recovery that cannot finish (the previous picture will not go back, or
// the journal fails to read) leaves the journal and every file it names,
// the killed send's waiting files too: they tell the next recovery that the
// killed send never went out. Once all is well again, the previous send is
// whole.
TEST(Handoff, NothingIsSweptAfterARecoveryThatFailed) {
    const Send first{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send second{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>seconda</svg>", 2};
    struct Case {
        const char* what;
        failing::Rule fault;
        bool at_start;  // else at a send
    };
    const std::vector<Case> cases = {
        {"the picture stuck, at the start", {"rename", "/b_preparata.png", EIO, 0, -1}, true},
        {"the picture stuck, at a send", {"rename", "/b_preparata.png", EIO, 0, -1}, false},
        {"the journal unread, at the start",
         {"read", std::string("/") + HANDOFF_JOURNAL_FILE, EIO, 0, -1},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        const fs::path dir = killed_after_the_picture("stuck", first, second);
        const std::vector<std::string> left = names_in(dir);
        failing::rules() = {c.fault};
        if (c.at_start) {
            tidy_handoff_folder(dir);
        } else {
            Result<fs::path> sent = send_to_sibling(dir, "b", second.image, second.svg, 0);
            EXPECT_FALSE(sent.ok());
            if (!sent.ok()) {
                EXPECT_EQ(sent.error().rfind(
                              "Un invio precedente rimasto a metà non si rimette in ordine: ", 0),
                          0u)
                    << sent.error();
            }
        }
        EXPECT_GT(failing::hits(), 0);
        failing::rules().clear();
        EXPECT_EQ(names_in(dir), left);

        tidy_handoff_folder(dir);
        EXPECT_TRUE(fs::exists(dir / "ritorno.txt"));
        expect_announced_files_belong_together(dir, {first});
        expect_nothing_else(dir);
    }
}

// Every file under `root` with its bytes (a link's target, "folder").
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        tree[fs::relative(e.path(), root).string()] = entry_at(e.path());
    }
    return tree;
}

// A journal in the folder that no send wrote, naming files elsewhere (from
// the root, or up out of the folder), a file of the folder that is not the
// hand-off's, or second names that are not its target's: neither the start
// nor a send acts on it. The start leaves it where it is; the send sets it
// aside and says where; nothing else changes, here or elsewhere, and the
// next send goes through.
TEST(Handoff, RecoveryActsOnlyOnTheHandoffsOwnNames) {
    const Send first{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send next{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>dopo</svg>", 2};
    const std::string token = temp_token(dead_pid(), 1, 0x00ab);
    auto temp = [&](const fs::path& target) {
        return target.parent_path() / temp_file_name(target.filename().string(), token);
    };
    auto kept = [&](const fs::path& target) {
        return target.parent_path() / set_aside_name(target.filename().string(), token);
    };
    // Each case plants what its journal finds and gives the journal's text.
    using Plant = std::function<std::string(const fs::path& dir, const fs::path& root)>;
    struct Case {
        const char* what;
        Plant plant;
    };
    // The announcement's new file waits: the journal's send is undone.
    auto undone = [&](const fs::path& dir, std::vector<JournalEntry> entries) {
        const fs::path ritorno = dir / "ritorno.txt";
        write_file(temp(ritorno), "nuovo");
        entries.push_back({ritorno, std::nullopt, temp(ritorno)});
        return journal_text(dir, entries);
    };
    const std::vector<Case> cases = {
        {"a document elsewhere as the announcement's second name",
         [&](const fs::path& dir, const fs::path& root) {
             const fs::path ritorno = dir / "ritorno.txt";
             return journal_text(dir, {{ritorno, root / "documento.txt", temp(ritorno)}});
         }},
        {"a document elsewhere as a new file",
         [&](const fs::path& dir, const fs::path& root) {
             const fs::path document = root / "documento.txt";
             return undone(dir, {{document, std::nullopt, temp(document)}});
         }},
        {"a name up out of the folder",
         [&](const fs::path& dir, const fs::path&) {
             const fs::path ritorno = dir / "ritorno.txt";
             write_file(temp(ritorno), "nuovo");
             return "sostituzione 1\n../documento.txt\t\t" +
                    temp_file_name("documento.txt", token) + "\nritorno.txt\t\t" +
                    temp(ritorno).filename().string() + "\nfine\n";
         }},
        {"a document elsewhere as the picture's second name",
         [&](const fs::path& dir, const fs::path& root) {
             const fs::path png = dir / "b_preparata.png";
             return undone(dir, {{png, root / "documento.txt", temp(png)}});
         }},
        {"a file of the folder that is not the hand-off's",
         [&](const fs::path& dir, const fs::path&) {
             const fs::path notes = dir / "appunti.txt";
             return undone(dir, {{notes, std::nullopt, temp(notes)}});
         }},
        {"another hand-off file as the picture's second name",
         [&](const fs::path& dir, const fs::path&) {
             const fs::path png = dir / "b_preparata.png";
             return undone(dir, {{png, dir / "b_preparata.svg", temp(png)}});
         }},
        {"a second name beside a file elsewhere of the announcement's name",
         [&](const fs::path& dir, const fs::path& root) {
             const fs::path ritorno = dir / "ritorno.txt";
             write_file(kept(root / "ritorno.txt"), "mio");
             return journal_text(dir, {{ritorno, kept(root / "ritorno.txt"), temp(ritorno)}});
         }},
        {"a file elsewhere that no link in the folder leads to",
         [&](const fs::path& dir, const fs::path& root) {
             const fs::path ritorno = root / "ritorno.txt";
             write_file(kept(ritorno), "mio");
             return journal_text(dir, {{ritorno, kept(ritorno), temp(ritorno)}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = made_folder("foreign");
        const fs::path dir = root / "preparate";
        ASSERT_TRUE(send_to_sibling(dir, "b", first.image, first.svg, first.pagina));
        write_file(root / "documento.txt", "mio");
        write_file(dir / "appunti.txt", "miei");
        const std::string journal = c.plant(dir, root);
        write_file(dir / HANDOFF_JOURNAL_FILE, journal);
        const std::map<std::string, std::string> before = tree_of(root);

        tidy_handoff_folder(dir);
        EXPECT_EQ(tree_of(root), before) << "at the start";

        Result<fs::path> sent = send_to_sibling(dir, "b", next.image, next.svg, next.pagina);
        if (sent.ok()) {
            ADD_FAILURE() << "sent";
            continue;
        }
        const std::string aside = set_aside_journal(dir);
        EXPECT_EQ(sent.error(), set_aside_text(dir / aside));
        std::map<std::string, std::string> moved = before;
        moved.erase("preparate/" + std::string(HANDOFF_JOURNAL_FILE));
        moved["preparate/" + aside] = journal;
        EXPECT_EQ(tree_of(root), moved) << "at the send";

        ASSERT_TRUE(send_to_sibling(dir, "b", next.image, next.svg, next.pagina));
        expect_announced_files_belong_together(dir, {next});
        EXPECT_EQ(read_file(root / "documento.txt"), "mio");
        EXPECT_EQ(read_file(dir / "appunti.txt"), "miei");
    }
}

// Where a link stood at a hand-off name, a send killed half way is finished
// through it: the file it leads to is the send's own.
TEST(Handoff, ASendKilledThroughALinkIsFinishedThroughIt) {
    const Send first{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send second{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>seconda</svg>", 2};
    const fs::path dir = killed_after_the_picture("linked", first, second, [](const fs::path& d) {
        write_file(d.parent_path() / "altrove" / "ritorno.txt", "vecchio\n");
        fs::create_symlink(d.parent_path() / "altrove" / "ritorno.txt", d / "ritorno.txt");
    });
    const fs::path elsewhere = dir.parent_path() / "altrove";
    EXPECT_EQ(names_ending(elsewhere, ".old").size(), 1u);
    tidy_handoff_folder(dir);
    EXPECT_TRUE(fs::is_symlink(dir / "ritorno.txt"));
    expect_announced_files_belong_together(dir, {first});
    EXPECT_EQ(read_file(dir / "ritorno.txt"),
              handoff_return_text(dir / "b_preparata.svg", dir / "b_preparata.png", 1));
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"ritorno.txt"});
    expect_nothing_else(dir);
}

// A lock file that another user left with a umask of 077 cannot be opened;
// the message names it.
TEST(Handoff, ALockFileThatCannotBeOpenedIsNamed) {
    if (!can_switch_user()) {
        GTEST_SKIP() << "needs the superuser to send as another user";
    }
    constexpr uid_t SENDER = 5001;
    constexpr uid_t OTHER = 5002;
    const fs::path dir = made_folder("others_lock");
    ASSERT_EQ(::chmod(scratch_root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    const fs::path lock = dir / HANDOFF_LOCK_FILE;
    write_file(lock, "");
    ASSERT_EQ(::chown(lock.c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    const std::string error = run_as({SENDER, SENDER, {}}, [&] {
        Result<fs::path> sent = send_to_sibling(dir, "b", RgbaImage::filled(1, 1), std::nullopt, 0);
        return sent.ok() ? std::string("inviato") : sent.error();
    });
    EXPECT_EQ(error, "Invio a Nodaria non riuscito: non riesco ad aprire «" + lock.string() +
                         "»: " + std::strerror(EACCES));
}

// Runs `work` on a thread; when it is still stuck in a FIFO after a few
// seconds, the FIFO's other end is opened to free it, and false is given.
bool finishes_without_waiting(const std::function<void()>& work, const fs::path& fifo,
                              int other_end = O_RDONLY) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished) {
        int fd = ::open(fifo.c_str(), other_end | O_NONBLOCK);
        worker.join();
        ::close(fd);
    } else {
        worker.join();
    }
    return finished;
}

// A FIFO or a link where the writers used to put their temporary file never
// blocks them nor redirects what they write.
TEST(TemporaryFiles, NoWriterWaitsOnAFifoOrFollowsALink) {
    RgbaImage image = RgbaImage::filled(1, 1, 1, 2, 3, 255);
    struct Case {
        const char* temp;
        const char* target;
        std::function<void(const fs::path&)> write;
    } cases[] = {
        {"aperto.tmp", "aperto.txt", [](const fs::path& dir) { write_instance_marker(dir); }},
        {"ritorno.tmp", "ritorno.txt",
         [&](const fs::path& dir) { ASSERT_TRUE(send_to_sibling(dir, "a", image, "<svg/>", 0)); }},
        {"a_preparata.svg.tmp", "a_preparata.svg",
         [&](const fs::path& dir) { ASSERT_TRUE(send_to_sibling(dir, "a", image, "<svg/>", 0)); }},
        {"impostazioni.tmp", "impostazioni.txt",
         [](const fs::path& dir) { save_settings_to(dir, Settings{}); }},
    };
    for (const Case& c : cases) {
        fs::path dir = made_folder("fifo");
        ASSERT_EQ(::mkfifo((dir / c.temp).c_str(), 0600), 0);
        EXPECT_TRUE(finishes_without_waiting([&] { c.write(dir); }, dir / c.temp)) << c.temp;
        EXPECT_TRUE(fs::is_regular_file(dir / c.target)) << c.temp;
        EXPECT_TRUE(fs::is_fifo(dir / c.temp)) << c.temp;

        dir = made_folder("link");
        write_file(dir / "altro.txt", "mio");
        fs::create_symlink(dir / "altro.txt", dir / c.temp);
        c.write(dir);
        EXPECT_EQ(read_file(dir / "altro.txt"), "mio") << c.temp;
        EXPECT_TRUE(fs::is_regular_file(dir / c.target)) << c.temp;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(name == c.temp || name.find(".tmp") == std::string::npos) << name;
        }
    }
}

// Whatever lies at the small files the program reads, start-up, the tick and
// the exit go on: a FIFO is not waited on, a device or a huge file is not
// read whole. A link to a regular file is still followed.
TEST(SmallFiles, ReadersNeitherWaitNorReadWithoutEnd) {
    enum class Kind { Fifo, DevZero, OverCap, LinkToFile };
    const std::string mine = "ora=1\npid=" + std::to_string(getpid()) + "\n";
    auto plant = [&](const fs::path& at, Kind kind, const std::string& text) {
        fs::path real = at.parent_path() / "vero.txt";
        switch (kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
                break;
            case Kind::DevZero:
                fs::create_symlink("/dev/zero", at);
                break;
            case Kind::OverCap:  // a good first line, then more than a MiB
                write_file(at, text + std::string(1100 * 1024, '#') + "\n");
                break;
            case Kind::LinkToFile:
                write_file(real, text);
                fs::create_symlink(real, at);
                break;
        }
    };
    struct Reader {
        const char* file;
        std::string text;
        // Checks what the reader gave for this kind; run after it finished.
        std::function<void(const fs::path& dir, Kind)> read_and_check;
    };
    const std::vector<Reader> readers = {
        {"impostazioni.txt", "scuro=1\n",
         [](const fs::path& dir, Kind kind) {
             EXPECT_EQ(load_settings_from(dir).scuro, kind == Kind::LinkToFile);
         }},
        {"aperto.txt", mine,
         [](const fs::path& dir, Kind kind) {
             remove_instance_marker(dir);
             std::error_code ec;
             bool gone = !fs::exists(fs::symlink_status(dir / "aperto.txt", ec));
             EXPECT_EQ(gone, kind == Kind::LinkToFile);
         }},
        {"andata.txt", "file=/tmp/a.png\n",
         [](const fs::path& dir, Kind kind) {
             IncomingRequest r = take_incoming_request(dir);
             EXPECT_EQ(r.kind, kind == Kind::LinkToFile ? IncomingRequest::Kind::File
                                                        : IncomingRequest::Kind::None);
             std::error_code ec;
             bool gone = !fs::exists(fs::symlink_status(dir / "andata.txt", ec));
             // A request over the cap is bad and goes; a FIFO or device stays.
             EXPECT_EQ(gone, kind == Kind::LinkToFile || kind == Kind::OverCap);
         }},
    };
    for (const Reader& reader : readers) {
        for (Kind kind : {Kind::Fifo, Kind::DevZero, Kind::OverCap, Kind::LinkToFile}) {
            SCOPED_TRACE(std::string(reader.file) + " kind " + std::to_string(int(kind)));
            fs::path dir = made_folder("small");
            fs::path at = dir / reader.file;
            plant(at, kind, reader.text);
            EXPECT_TRUE(
                finishes_without_waiting([&] { reader.read_and_check(dir, kind); }, at, O_WRONLY));
        }
    }
}

// A settings file kept elsewhere by a dotfile manager stays a link, and a
// private one stays private; the hand-off's answer keeps its mode too.
TEST(SmallFiles, WritersKeepLinksAndPermissions) {
    fs::path dir = made_folder("kept");
    fs::path kept = dir / "dotfiles" / "impostazioni.txt";
    write_file(kept, "scuro=0\n");
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    fs::create_directories(dir / "cfg");
    fs::create_symlink(kept, dir / "cfg" / "impostazioni.txt");
    Settings settings;
    settings.scuro = true;
    save_settings_to(dir / "cfg", settings);
    EXPECT_TRUE(fs::is_symlink(dir / "cfg" / "impostazioni.txt"));
    EXPECT_TRUE(load_settings_from(dir / "cfg").scuro);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    fs::path handoff = dir / "preparate";
    write_file(handoff / "ritorno.txt", "vecchio\n");
    ASSERT_EQ(::chmod((handoff / "ritorno.txt").c_str(), 0660), 0);
    ASSERT_TRUE(
        send_to_sibling(handoff, "a", RgbaImage::filled(1, 1, 1, 2, 3, 255), std::nullopt, 0));
    ASSERT_EQ(::stat((handoff / "ritorno.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    // One kept elsewhere through a link stays a link, now to the new text.
    fs::path linked = dir / "collegata";
    fs::create_directories(linked);
    fs::create_symlink(dir / "dotfiles" / "ritorno.txt", linked / "ritorno.txt");
    write_file(dir / "dotfiles" / "ritorno.txt", "vecchio\n");
    ASSERT_TRUE(
        send_to_sibling(linked, "a", RgbaImage::filled(1, 1, 1, 2, 3, 255), std::nullopt, 0));
    EXPECT_TRUE(fs::is_symlink(linked / "ritorno.txt"));
    const fs::path png = linked / "a_preparata.png";
    EXPECT_EQ(read_file(dir / "dotfiles" / "ritorno.txt"), handoff_return_text(png, png, 0));
    EXPECT_EQ(names_in(dir / "dotfiles"),
              (std::vector<std::string>{"impostazioni.txt", "ritorno.txt"}));
}

TEST(InstanceMarker, OnlyOurOwnMarkerIsRemoved) {
    fs::path dir = fresh_folder("marker");
    write_instance_marker(dir);
    std::string text = read_file(dir / "aperto.txt");
    std::string pid_line = "\npid=" + std::to_string(getpid()) + "\n";
    ASSERT_EQ(text.rfind("ora=", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - pid_line.size()), pid_line);
    EXPECT_GT(std::stoll(text.substr(4)), 1700000000);
    EXPECT_FALSE(fs::exists(dir / "aperto.tmp"));
    remove_instance_marker(dir);
    EXPECT_FALSE(fs::exists(dir / "aperto.txt"));

    write_file(dir / "aperto.txt", "ora=5\npid=" + std::to_string(getpid() + 1) + "\n");
    remove_instance_marker(dir);
    EXPECT_TRUE(fs::exists(dir / "aperto.txt"));
    EXPECT_EQ(instance_marker_text(-3, 42), "ora=0\npid=42\n");
}

TEST(OpenRequest, IsTakenOnceAndTheLastUsableFileWins) {
    struct Case {
        const char* text;
        IncomingRequest::Kind kind;
        const char* path;
    } cases[] = {
        {"file=/tmp/a.png\nfile=\n file = /tmp/b.png \n", IncomingRequest::Kind::File,
         "/tmp/b.png"},
        {"file=/tmp/c.png\r\nfile=\r\n", IncomingRequest::Kind::File, "/tmp/c.png"},
        {"pagina=auto\n", IncomingRequest::Kind::NoFile, ""},
        {"", IncomingRequest::Kind::NoFile, ""},
        {"file=/tmp/x=y.png", IncomingRequest::Kind::File, "/tmp/x=y.png"},
        {"File=/tmp/a.png\n", IncomingRequest::Kind::NoFile, ""},
    };
    fs::path dir = fresh_folder("request");
    for (const Case& c : cases) {
        write_file(dir / "andata.txt", c.text);
        IncomingRequest r = take_incoming_request(dir);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.path, c.path) << c.text;
        EXPECT_FALSE(fs::exists(dir / "andata.txt"));
        EXPECT_EQ(take_incoming_request(dir).kind, IncomingRequest::Kind::None);
    }
    // A folder of that name is no request, and it stays.
    fs::create_directories(dir / "andata.txt");
    EXPECT_EQ(take_incoming_request(dir).kind, IncomingRequest::Kind::None);
    EXPECT_TRUE(fs::is_directory(dir / "andata.txt"));
}

}  // namespace
}  // namespace pelorin
