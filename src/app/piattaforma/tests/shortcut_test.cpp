/*
 * Tests the Linux desktop-shortcut code. It checks how program and icon paths are escaped into a
 * desktop entry, and that control characters are refused. It checks where the entry is copied for
 * each xdg-user-dir answer, which files, modes and gio calls result, and which step an error
 * names. FakeCommands points PATH at a scratch folder of logging shell scripts, so each test sees
 * which commands ran. The last tests cover the first-line command runner, folder comparison and
 * the embedded PNGs.
 */
#include "src/app/piattaforma/shortcut_linux.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "src/app/piattaforma/embedded_images.h"
#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using namespace std::chrono_literals;

const auto* const scratch = test_support::register_scratch(false);

// Replacing the mode with owner_all gives 0700, which is enough for a PATH lookup to run the
// script.
void write_script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
}

// A PATH with stand-ins for the two desktop commands (or without them).
class FakeCommands {
public:
    // Without desktop_answer there is no xdg-user-dir at all. With one, the fake logs its
    // arguments and prints the answer through printf '%s', which adds no newline, so blanks and
    // newlines in the answer reach the caller unchanged.
    FakeCommands(const std::string& name, const std::optional<std::string>& desktop_answer,
                 bool with_gio) {
        bin_ = made_folder(name + "_bin");
        log_ = bin_ / "log";
        if (desktop_answer) {
            write_script(bin_ / "xdg-user-dir", "echo \"$@\" >> " + log_.string() +
                                                    "\nprintf '%s' '" + *desktop_answer + "'");
        }
        if (with_gio) {
            write_script(bin_ / "gio", "echo gio \"$@\" >> " + log_.string());
        }
        // PATH becomes the scratch folder alone, so only the fakes are found. The scripts still
        // start because they name /bin/sh by absolute path, and echo and printf are shell
        // built-ins.
        old_path_ = getenv("PATH");
        setenv("PATH", bin_.c_str(), 1);
    }
    // The fakes stay in effect exactly as long as this object lives.
    ~FakeCommands() { setenv("PATH", old_path_.c_str(), 1); }
    std::string log() const { return read_file(log_); }

private:
    fs::path bin_, log_;
    std::string old_path_;
};

// Inside the surrounding quotes, a double quote, dollar, backtick or backslash gets a backslash.
// Every backslash is then doubled again as a desktop string, so a\b ends as a\\\\b. A % becomes %%
// so it is not read as a field code.
TEST(DesktopEntry, ExecAndIconAreEscapedAndControlCharactersRefused) {
    struct Case {
        std::string path, exec;
    } cases[] = {
        {"/opt/pelorin/pelorin", "\"/opt/pelorin/pelorin\""},
        {"/home/a b/pelorin", "\"/home/a b/pelorin\""},
        {"/x/\"q\"", "\"/x/\\\\\"q\\\\\"\""},
        {"/x/$HOME`id`", "\"/x/\\\\$HOME\\\\`id\\\\`\""},
        {"/x/a\\b", "\"/x/a\\\\\\\\b\""},
        {"/x/100%", "\"/x/100%%\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
    }
    Result<std::string> text =
        desktop_entry_text("/opt/p q/pelorin", "/home/u/.local/share/icons/pelorin.png");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.value(),
              "[Desktop Entry]\nType=Application\nName=Pelorin\n"
              "Comment=Modifica, converti e prepara immagini\n"
              "Exec=\"/opt/p q/pelorin\" %f\n"
              "Icon=/home/u/.local/share/icons/pelorin.png\n"
              "Terminal=false\nCategories=Graphics;\n"
              "MimeType=image/png;image/jpeg;image/bmp;image/gif;image/webp;image/tiff;\n");
    EXPECT_EQ(desktop_string_value("C:\\icone\\p.png"), "C:\\\\icone\\\\p.png");

    // A newline would otherwise start a new key, such as a second Exec line.
    for (const char* bad : {"/x/a\nExec=evil", "/x/a\rb", "/x/\tb"}) {
        EXPECT_FALSE(desktop_entry_text(bad, "/i.png")) << bad;
        EXPECT_FALSE(desktop_entry_text("/p", bad)) << bad;
    }
}

// Refusal comes before anything is touched: home stays empty and neither fake runs, though both
// are present.
TEST(DesktopShortcut, RefusedPathWritesNothing) {
    fs::path home = made_folder("refused");
    FakeCommands commands("refused", std::string("/nowhere"), true);
    Result<std::string> r = create_desktop_shortcut_for(home, "/opt/a\nb");
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_EQ(commands.log(), "");
}

// Only the first line of the answer is used, trimmed of blanks. An empty answer, a missing
// command, or one naming home itself ({home}// counts) falls back to home/Scrivania when it exists
// and to home/Desktop in these cases without it. A missing configured folder such as Tavolo/nuovo
// gets created.
TEST(DesktopShortcut, FilesGoWhereTheDesktopIs) {
    struct Case {
        std::string name;
        std::optional<std::string> answer;  // none: no xdg-user-dir at all
        bool with_gio;
        bool scrivania_exists;
        std::string expected;  // relative to home, or absolute
    } cases[] = {
        {"configured", std::string("  {home}/Tavolo/nuovo\n"), true, false, "Tavolo/nuovo"},
        {"home_itself", std::string("{home}//"), true, true, "Scrivania"},
        {"empty_answer", std::string(""), true, false, "Desktop"},
        {"no_commands", std::nullopt, false, false, "Desktop"},
        {"first_line", std::string("{home}/Uno\n{home}/Due\n"), true, false, "Uno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path home = made_folder(c.name);
        if (c.scrivania_exists) {
            fs::create_directories(home / "Scrivania");
        }
        std::optional<std::string> answer = c.answer;
        if (answer) {
            // Each {home} (6 characters) becomes the scratch home, searched from the start until
            // none is left.
            for (size_t at; (at = answer->find("{home}")) != std::string::npos;) {
                answer->replace(at, 6, home.string());
            }
        }
        FakeCommands commands(c.name, answer, c.with_gio);
        Result<std::string> r = create_desktop_shortcut_for(home, "/opt/p q/pelorin");
        ASSERT_TRUE(r) << r.error();
        fs::path copy = home / c.expected / "pelorin.desktop";
        EXPECT_EQ(r.value(), copy.string());

        std::string entry = read_file(copy);
        EXPECT_NE(entry.find("Exec=\"/opt/p q/pelorin\" %f\n"), std::string::npos);
        EXPECT_NE(entry.find("Icon=" + (home / ".local/share/icons/pelorin.png").string() + "\n"),
                  std::string::npos);
        EXPECT_EQ(read_file(home / ".local/share/applications/pelorin.desktop"), entry);
        std::span<const unsigned char> png = app_icon_png();
        EXPECT_EQ(read_file(home / ".local/share/icons/pelorin.png"),
                  std::string(png.begin(), png.end()));
        struct stat st {};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        // The 07777 mask keeps the setuid, setgid and sticky bits, so the mode must be exactly
        // rwxr-xr-x.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        for (const auto& e : fs::recursive_directory_iterator(home)) {
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        }
        if (c.with_gio) {
            EXPECT_NE(commands.log().find("gio set " + copy.string() + " metadata::trusted true"),
                      std::string::npos);
        }
    }
}

TEST(DesktopShortcut, ErrorsNameTheStepThatFailed) {
    fs::path home = made_folder("errors");
    // Once blocked exists as a regular file, the answered desktop folder under it cannot be made.
    // rfind(prefix, 0) == 0 below is a starts-with check.
    FakeCommands commands("errors", std::string((home / "blocked/desk").string()), false);
    std::ofstream(home / "blocked") << "a file where a folder should be";
    Result<std::string> r = create_desktop_shortcut_for(home, "/p");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Cartella del desktop non trovata: ", 0), 0u) << r.error();
    EXPECT_TRUE(fs::exists(home / ".local/share/applications/pelorin.desktop"))
        << "the applications copy is written first";

    fs::path home2 = made_folder("errors_icon");
    std::ofstream(home2 / ".local") << "not a folder";
    // A file named .local blocks the icon, and the error names the icon. So that step fails before
    // the applications copy, also under .local, is tried.
    Result<std::string> r2 = create_desktop_shortcut_for(home2, "/p");
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().rfind("Impossibile salvare l'icona: ", 0), 0u) << r2.error();
}

TEST(Commands, FirstLineOnlyAndAHangingCommandIsEnded) {
    // Commands that end return when they end: the limit only has to be
    // generous enough for a loaded machine.
    EXPECT_EQ(run_command_first_line({"sh", "-c", "printf 'uno\\ndue\\n'"}, 60s),
              std::optional<std::string>("uno"));
    EXPECT_EQ(run_command_first_line({"sh", "-c", "printf senza_fine"}, 60s),
              std::optional<std::string>("senza_fine"));
    EXPECT_EQ(run_command_first_line({"pelorin-comando-che-non-esiste"}, 60s), std::nullopt);
    // Arguments are never seen by a shell.
    EXPECT_EQ(run_command_first_line({"echo", "$HOME;", "`id`"}, 60s),
              std::optional<std::string>("$HOME; `id`"));

    // A hanging command always takes the whole limit, and on a loaded
    // machine it may not even get to print within a short one: the limit
    // grows until the command has printed its line, far below the sleep.
    fs::path marker = made_folder("hang") / "still_running";
    std::optional<std::string> out;
    // The limits are 250 ms doubling to 16 s: seven tries, 31.75 s at most. An empty string means
    // the limit ended before the line came, and only that retries; any other result, nullopt
    // included, stops the loop.
    for (auto limit = 250ms; limit <= 16s; limit *= 2) {
        out = run_command_first_line(
            {"sh", "-c", "echo pronto; sleep 30; touch " + marker.string()}, limit);
        if (out != std::optional<std::string>("")) {
            break;
        }
    }
    EXPECT_EQ(out, std::optional<std::string>("pronto"));
    sleep(1);
    // The marker is touched only after the 30-second sleep, so it must not exist a second after
    // the runner returned.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(Commands, SameFolderComparesComponents) {
    EXPECT_TRUE(same_folder_path("/home/u/", "/home/u"));
    EXPECT_TRUE(same_folder_path("/home//u", "/home/u"));
    EXPECT_FALSE(same_folder_path("/home/u/Desktop", "/home/u"));
    EXPECT_FALSE(same_folder_path("home/u", "/home/u"));
}

TEST(EmbeddedImages, DecodeToTheirSizes) {
    RgbaImage icon = app_icon_rgba(APP_ICON_SIDE);
    EXPECT_EQ(icon.width, 256u);
    EXPECT_EQ(icon.height, 256u);
    RgbaImage small = app_icon_rgba(32);
    EXPECT_EQ(small.pixels.size(), 4096u);
    std::optional<RgbaImage> logo = decode_logo_banner();
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 600u);
    EXPECT_EQ(logo->height, 156u);
    // Stored as plain RGBA PNGs: signature, IHDR with colour type 6, no extra chunks.
    for (std::span<const unsigned char> png : {app_icon_png(), logo_banner_png()}) {
        // The signature is 8 bytes. IHDR takes 4 length, 4 type, 13 data and 4 CRC bytes, 33 in
        // all. Its colour type sits at 8 + 4 + 4 + 4 (width) + 4 (height) + 1 (bit depth) = 25.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png[25], 6);
        // Each chunk has a big-endian length n, then type, n data bytes and CRC, hence the step of
        // 12 + n. The loop continues while length and type still fit.
        for (size_t i = 8; i + 8 <= png.size();) {
            size_t n = (size_t(png[i]) << 24) | (size_t(png[i + 1]) << 16) |
                       (size_t(png[i + 2]) << 8) | png[i + 3];
            std::string type(png.begin() + i + 4, png.begin() + i + 8);
            EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
            i += 12 + n;
        }
    }
}

}  // namespace
}  // namespace pelorin
