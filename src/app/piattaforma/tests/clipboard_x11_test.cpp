/*
 * Exercises the X11 clipboard service against a private Xvfb server, with xclip as the other
 * program. Noise images are used in both directions, large enough to need incremental transfer.
 * Missing tools or a server that never starts make every fixture test skip. A display that cannot
 * be opened gives a service that offers and reads nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "src/app/piattaforma/clipboard_linux.h"
#include "src/formati/formati.h"

#include <X11/Xlib.h>

namespace pelorin {
namespace {

namespace fs = std::filesystem;

bool on_path(const char* tool) {
    // The shell's `command -v` exits 0 only when the tool is found.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Noise does not compress: its PNG is far above one property's worth and
// has to travel by INCR.
RgbaImage noise(uint32_t w, uint32_t h, uint32_t seed) {
    // A fixed seed gives the same image every run.
    std::mt19937 rng(seed);
    RgbaImage img = RgbaImage::filled(w, h);
    for (auto& b : img.pixels) {
        b = static_cast<uint8_t>(rng());
    }
    return img;
}

// A private X server for this test program; Xvfb picks a free display
// number itself and writes it to the pipe.
class X11Clipboard : public ::testing::Test {
protected:
    // Runs once for the whole suite. Every early return leaves display_ empty, which SetUp turns
    // into a skip.
    static void SetUpTestSuite() {
        if (!on_path("Xvfb") || !on_path("xclip")) {
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            // The pipe's write end becomes descriptor 3, where -displayfd 3 makes Xvfb write its
            // display number; its error output is silenced.
            dup2(fds[1], 3);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "64x64x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            // Reached only when exec fails; the closed pipe then leaves the parent with an empty
            // number.
            _exit(127);
        }
        // The parent drops its write end so a dead server gives end-of-file rather than a wait.
        close(fds[1]);
        // A server that never reports its number (or dies) leaves the tests
        // skipped rather than hanging.
        std::string number;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        // One character at a time up to the newline; each poll waits up to 20 s, and a timeout or
        // end-of-file stops with what was read.
        while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        // A server that started but gave no number is stopped and reaped.
        if (pid > 0 && number.empty()) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        // A negative pid is a failed fork.
        if (pid < 0 || number.empty()) {
            return;
        }
        server_pid_ = pid;
        display_ = ":" + number;
    }

    // Stops and reaps the server after the last test, only if one was started.
    static void TearDownTestSuite() {
        if (server_pid_ > 0) {
            kill(server_pid_, SIGTERM);
            waitpid(server_pid_, nullptr, 0);
        }
    }

    void SetUp() override {
        if (display_.empty()) {
            GTEST_SKIP() << "Xvfb or xclip is not installed";
        }
        // Named by process id; TearDown removes it.
        dir_ = fs::temp_directory_path() / ("pelorin_clipboard_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    static std::string xclip(const std::string& args) {
        // DISPLAY is set for each command only, leaving this process's environment as it is.
        return "DISPLAY=" + display_ + " xclip -selection clipboard " + args;
    }

    // Waits (with a generous cap) until some client owns CLIPBOARD and
    // answers `target`.
    static bool wait_for_owner() {
        // A separate connection from the service's. Up to 1000 checks 10 ms apart, about ten
        // seconds.
        Display* d = XOpenDisplay(display_.c_str());
        if (!d) {
            return false;
        }
        Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        bool owned = false;
        for (int i = 0; i < 1000 && !owned; ++i) {
            owned = XGetSelectionOwner(d, clipboard) != None;
            if (!owned) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        XCloseDisplay(d);
        return owned;
    }

    // -1 means no server; an empty display_ means skip.
    static inline pid_t server_pid_ = -1;
    static inline std::string display_;
    fs::path dir_;
};

TEST_F(X11Clipboard, OfferedImageIsReadByAnotherProgramThroughIncr) {
    // 700 × 500 × 4 = 1,400,000 bytes that do not compress.
    RgbaImage image = noise(700, 500, 1);
    auto service = make_x11_clipboard(display_.c_str());
    ASSERT_TRUE(service->offer_image(image));
    ASSERT_TRUE(wait_for_owner());

    fs::path targets = dir_ / "targets.txt";
    // The shell's exit status must be 0; the listed targets go to a file.
    ASSERT_EQ(std::system((xclip("-t TARGETS -o > ") + targets.string()).c_str()), 0);
    std::ifstream in(targets);
    std::stringstream listed;
    listed << in.rdbuf();
    EXPECT_NE(listed.str().find("image/png"), std::string::npos) << listed.str();

    fs::path png = dir_ / "from_us.png";
    ASSERT_EQ(std::system((xclip("-t image/png -o > ") + png.string()).c_str()), 0);
    // Over 1 MiB, so the transfer went by INCR.
    EXPECT_GT(fs::file_size(png), 1024u * 1024u);  // well past a single property
    Result<RgbaImage> back = load_image_file(png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value().pixels, image.pixels);

    // Reading our own offer does not need the server.
    auto own = service->read_image();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->bytes, image.pixels);
}

TEST_F(X11Clipboard, ImageOfAnotherOwnerIsReadThroughIncrAndReplacesOurs) {
    auto service = make_x11_clipboard(display_.c_str());
    // The service owns the clipboard first, so xclip's offer has to take it over.
    ASSERT_TRUE(service->offer_image(noise(8, 8, 2)));
    ASSERT_TRUE(wait_for_owner());

    // 1000 × 800 × 4 = 3,200,000 bytes of noise.
    RgbaImage theirs = noise(1000, 800, 3);
    fs::path png = dir_ / "from_them.png";
    ASSERT_TRUE(save_image_file(theirs, png, SaveOptions{}).ok());
    // Larger than xclip puts into one property on this server.
    EXPECT_GT(fs::file_size(png), 2u * 1024u * 1024u);
    // xclip serves from the background and leaves after one request.
    ASSERT_EQ(std::system((xclip("-l 1 -t image/png -i ") + png.string()).c_str()), 0);

    std::optional<ClipboardImage> got;
    // Up to 500 reads 10 ms apart. Until xclip owns the clipboard, a read may still return the
    // service's own 8 × 8 offer, hence the width check.
    for (int i = 0; i < 500; ++i) {
        got = service->read_image();
        if (got && got->width == theirs.width) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(got);
    ASSERT_EQ(got->width, theirs.width);
    ASSERT_EQ(got->height, theirs.height);
    EXPECT_EQ(got->bytes, theirs.pixels);
}

TEST_F(X11Clipboard, NothingToReadWhenNobodyOffersAnImage) {
    // xclip owns CLIPBOARD with empty text read from /dev/null and offers no image.
    ASSERT_EQ(std::system((xclip("-l 1 -i < /dev/null")).c_str()), 0);  // text, not an image
    ASSERT_TRUE(wait_for_owner());
    auto service = make_x11_clipboard(display_.c_str());
    EXPECT_FALSE(service->read_image());
    // A default, empty image must be refused.
    EXPECT_FALSE(accept_clipboard_image(ClipboardImage{}));
}

TEST(X11ClipboardWithoutDisplay, FallsBackToNoClipboard) {
    // Assumes no server at display 9999.
    auto service = make_x11_clipboard(":9999");
    EXPECT_FALSE(service->offer_image(RgbaImage::filled(1, 1)));
    EXPECT_FALSE(service->read_image());
}

}  // namespace
}  // namespace pelorin
