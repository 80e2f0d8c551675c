#include "src/app/piattaforma/handoff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "src/app/piattaforma/settings.h"
#include "src/base/temp_file.h"
#include "src/base/tests/as_user.h"
#include "src/base/tests/child_text.h"
#include "src/base/tests/failing_calls.h"
#include "src/base/tests/file_size_limit.h"
#include "src/base/tests/scratch.h"
#include "src/formati/formati.h"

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
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"foto_png_preparata.png", "ritorno.txt"}));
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
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Logo_preparata.png", "Logo_preparata.svg",
                                                       "ritorno.txt"}));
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
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"b_preparata.svg"}));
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
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"b_preparata.png", "b_preparata.svg", "ritorno.txt"}));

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
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"b_preparata.png", "b_preparata.svg", "ritorno.txt"}));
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
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"b_preparata.png", "c_preparata.svg",
                                                               "ritorno.txt"}));
            EXPECT_EQ(read_file(dir / "ritorno.txt").rfind("file=" + png.string() + "\n", 0), 0u);
            Result<RgbaImage> back = load_image_file(png);
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back.value(), image);
        } else {
            ASSERT_FALSE(sent.ok());
            EXPECT_EQ(sent.error().rfind("SVG precedente non tolto: ", 0), 0u) << sent.error();
            EXPECT_TRUE(fs::is_directory(svg));
            EXPECT_EQ(read_file(dir / "ritorno.txt"), "vecchio\n");
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"b_preparata.svg", "c_preparata.svg",
                                                               "ritorno.txt"}));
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
    for (const Send& send : sends) {
        if (text != handoff_return_text(send.svg ? svg : png, png, send.pagina)) {
            continue;
        }
        Result<RgbaImage> back = load_image_file(png);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_TRUE(back.value() == send.image)
            << "a picture of " << back.value().width << "×" << back.value().height
            << " pixels, of another send, beside " << text;
        if (send.svg) {
            EXPECT_EQ(read_file(svg), *send.svg) << "a drawing of another send beside " << text;
        } else {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(svg))) << text;
        }
        return;
    }
    ADD_FAILURE() << "ritorno.txt of no send: " << text;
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

// Each entry of `previous` is still in `dir`, at its name or set aside
// beside it ("<name>.<token>.old"), and nothing else is there but new files
// at the names of `previous`.
void expect_previous_files_kept(const fs::path& dir,
                                const std::map<std::string, std::string>& previous) {
    const std::map<std::string, std::string> now = entries_in(dir);
    for (const auto& [name, entry] : previous) {
        auto at_name = now.find(name);
        if (at_name != now.end() && at_name->second == entry) {
            continue;
        }
        bool kept = false;
        for (const auto& [other, other_entry] : now) {
            kept = kept || (other.starts_with(name + ".") && other.ends_with(".old") &&
                            other_entry == entry);
        }
        EXPECT_TRUE(kept) << name << " of the previous send is lost";
    }
    for (const auto& [name, entry] : now) {
        std::string target = name.substr(0, name.size() - 4);  // less ".old", then the token
        target = target.substr(0, target.rfind('.'));
        EXPECT_TRUE(previous.count(name) || (name.ends_with(".old") && previous.count(target)))
            << name;
    }
}

// The paths an error names as the places of older files kept aside.
std::vector<fs::path> kept_paths_in(const std::string& error) {
    std::vector<fs::path> kept;
    const std::string mark = "è in «";
    for (size_t at = error.find(mark); at != std::string::npos; at = error.find(mark, at)) {
        at += mark.size();
        const size_t end = error.find("»", at);
        kept.emplace_back(error.substr(at, end - at));
        at = end;
    }
    return kept;
}

// A file of the previous hand-off, or a folder at one of its names, that the
// send may not replace or remove, with and without a drawing. The sender
// shares a sticky folder everyone may write; the previous hand-off is his.
// The send fails with its message, and the previous hand-off is there byte
// for byte, links included, with nothing set aside left behind: a reader
// never pairs the picture of one send with the drawing or the announcement
// of another. When putting one of the older files back fails too, the error
// says where it is kept, and ritorno.txt stays aside with it unless all
// the files it names are back.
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
        const char* with_drawing;            // the message's start, with a drawing
        const char* without_drawing;         // and without one
        std::string reason;                  // the message's end, when it is known
        std::vector<std::string> set_aside;  // older files taken away before the failure
    } cases[] = {
        {"another user's drawing anyone may write",
         InTheWay::OtherUsersDrawing,
         "SVG non salvato: ",
         "SVG precedente non tolto: ",
         "",
         {"ritorno.txt"}},
        {"another user's drawing, ritorno.txt a link",
         InTheWay::OtherUsersDrawingReturnLinked,
         "SVG non salvato: ",
         "SVG precedente non tolto: ",
         "",
         {"ritorno.txt"}},
        {"a folder at the drawing's name",
         InTheWay::FolderAtDrawing,
         "SVG non salvato: ",
         "SVG precedente non tolto: ",
         "",
         {}},
        {"a read-only drawing",
         InTheWay::ReadOnlyDrawing,
         "SVG non salvato: ",
         "SVG precedente non tolto: ",
         READ_ONLY_TEXT,
         {}},
        {"another user's ritorno.txt anyone may write",
         InTheWay::OtherUsersReturn,
         "ritorno.txt precedente non tolto: ",
         "ritorno.txt precedente non tolto: ",
         "",
         {}},
        {"a folder at ritorno.txt",
         InTheWay::FolderAtReturn,
         "ritorno.txt precedente non tolto: ",
         "ritorno.txt precedente non tolto: ",
         "",
         {}},
        {"another user's picture anyone may write",
         InTheWay::OtherUsersPicture,
         "Salvataggio non riuscito: ",
         "Salvataggio non riuscito: ",
         "",
         {"ritorno.txt", "b_preparata.svg"}},
        {"another user's picture, ritorno.txt a link",
         InTheWay::OtherUsersPictureReturnLinked,
         "Salvataggio non riuscito: ",
         "Salvataggio non riuscito: ",
         "",
         {"ritorno.txt", "b_preparata.svg"}},
        {"a folder at the picture's name",
         InTheWay::FolderAtPicture,
         "Salvataggio non riuscito: ",
         "Salvataggio non riuscito: ",
         "",
         {"ritorno.txt", "b_preparata.svg"}},
    };
    const Send earlier{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    for (const Case& c : cases) {
        // Putting back this older file fails too ("": none fails).
        for (const std::string unreturned : {"", "ritorno.txt", "b_preparata.svg"}) {
            for (bool drawing : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (drawing ? ", with a drawing" : ", without") +
                             (unreturned.empty() ? "" : ", " + unreturned + " not put back"));
                failing::RulesCleared cleared;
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
                if (!unreturned.empty()) {
                    failing::rules() = {{"renameat2", "/" + unreturned, EIO, 0, -1},
                                        {"rename", "/" + unreturned, EIO, 0, -1}};
                }
                std::string answer = run_as({SENDER, SENDER, {}}, [&] {
                    Result<fs::path> sent =
                        send_to_sibling(dir, "b", next.image, next.svg, next.pagina);
                    return (sent.ok() ? std::string("inviato") : sent.error()) + "\n" +
                           std::to_string(failing::hits());
                });
                failing::rules().clear();
                const std::string error = answer.substr(0, answer.rfind('\n'));
                const bool put_back_failed = answer.substr(answer.rfind('\n') + 1) != "0";
                const bool was_aside = std::find(c.set_aside.begin(), c.set_aside.end(),
                                                 unreturned) != c.set_aside.end();
                EXPECT_EQ(put_back_failed, was_aside) << answer;
                const std::string start = drawing ? c.with_drawing : c.without_drawing;
                EXPECT_EQ(error.rfind(start, 0), 0u) << error;
                EXPECT_GT(error.size(), start.size()) << error;
                if (!c.reason.empty()) {
                    EXPECT_EQ(error, start + c.reason);
                }
                if (c.way != InTheWay::FolderAtReturn && c.way != InTheWay::FolderAtPicture) {
                    expect_announced_files_belong_together(dir, {before, next});
                }
                if (!put_back_failed) {
                    EXPECT_EQ(entries_in(dir), previous);
                    EXPECT_EQ(entries_in(kept_folder), previous_kept);
                    continue;
                }
                // The file that could not go back is where the error says, and
                // ritorno.txt with it: the drawing it names is not back.
                EXPECT_FALSE(fs::exists(ritorno));
                EXPECT_NE(error.find("Il file precedente «" + unreturned +
                                     "» non è tornato al suo posto ("),
                          std::string::npos)
                    << error;
                if (unreturned != "ritorno.txt") {
                    EXPECT_NE(error.find("Il file precedente «ritorno.txt» resta da parte"),
                              std::string::npos)
                        << error;
                }
                const std::vector<fs::path> kept_paths = kept_paths_in(error);
                EXPECT_EQ(kept_paths.size(), unreturned == "ritorno.txt" ? 1u : 2u) << error;
                for (const fs::path& path : kept_paths) {
                    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
                }
                expect_previous_files_kept(dir, previous);
                expect_previous_files_kept(kept_folder, previous_kept);
            }
        }
    }
}

// A run killed while it sends (a crash, a power cut) leaves the previous
// send's files set aside, each keeping its own time: the next send puts back
// every one whose name is free, and ritorno.txt only when the files it
// names are back. Nothing of the previous send is ever removed, however old.
TEST(Handoff, ASendCutShortLeavesThePreviousOneToTheNext) {
    struct Case {
        const char* what;
        failing::Rule death;
        bool whole;  // the previous send can be whole again
    } cases[] = {
        {"before setting anything aside", {"renameat2", ".old", 0, 0}, true},
        {"with ritorno.txt set aside", {"renameat2", ".old", 0, 1}, true},
        {"with the drawing set aside too", {"renameat2", ".old", 0, 2}, true},
        {"with every older file set aside", {"renameat2", "/b_preparata.png", 0, 0}, true},
        {"with the new picture placed", {"renameat2", "/b_preparata.svg", 0, 0}, false},
        {"with the new drawing placed", {"renameat2", "/ritorno.txt", 0, 0}, false},
    };
    const Send earlier{RgbaImage::filled(5, 4, 200, 10, 10, 255), "<svg>prima</svg>", 1};
    const Send next{RgbaImage::filled(3, 2, 10, 20, 30, 255), "<svg>dopo</svg>", 2};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        failing::RulesCleared cleared;
        const fs::path dir = made_folder("cut");
        ASSERT_TRUE(send_to_sibling(dir, "b", earlier.image, earlier.svg, earlier.pagina));
        for (const std::string& name : names_in(dir)) {
            age_file(dir / name);  // sent long ago
        }
        const std::map<std::string, std::string> previous = entries_in(dir);
        c.death.before = [](const std::string&) { ::_exit(0); };
        EXPECT_EQ(text_of_child([&] {
                      failing::rules() = {c.death};
                      (void)send_to_sibling(dir, "b", next.image, next.svg, next.pagina);
                      return std::string("not cut short");
                  }),
                  "");

        // The next send's clean-up, then that send fails at its first write.
        Result<fs::path> failed = [&] {
            FileSizeLimit limit(10);
            return send_to_sibling(dir, "b", next.image, next.svg, next.pagina);
        }();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().rfind("Salvataggio non riuscito: ", 0), 0u) << failed.error();
        expect_announced_files_belong_together(dir, {earlier, next});
        if (c.whole) {
            EXPECT_EQ(entries_in(dir), previous);
        } else {
            EXPECT_FALSE(fs::exists(dir / "ritorno.txt"));
            expect_previous_files_kept(dir, previous);
        }

        // And a send that goes through is whole.
        ASSERT_TRUE(send_to_sibling(dir, "b", next.image, next.svg, next.pagina));
        EXPECT_TRUE(fs::exists(dir / "ritorno.txt"));
        expect_announced_files_belong_together(dir, {next});
    }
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
