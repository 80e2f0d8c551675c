/*
 * Builds the Linux desktop shortcut. It finds the running program through /proc/self/exe, writes
 * the embedded icon and a desktop entry under the home's .local/share folders, then puts an
 * executable copy of the entry on the desktop. Every file goes through write_file_atomically, so a
 * temporary file renamed over the target replaces the old one whole. The desktop folder is asked
 * of xdg-user-dir through run_command_first_line, which spawns without a shell and ends the
 * command at a time limit; gio is run the same way to mark the copy trusted. The desktop_* helpers
 * escape the paths that go into the entry's Exec and Icon lines.
 */
#include "src/app/piattaforma/shortcut_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

#include "src/app/piattaforma/config_dir.h"
#include "src/app/piattaforma/embedded_images.h"
#include "src/base/text_utf8.h"
#include "src/scrittura/temp_file.h"

// The current environment, handed unchanged to every command that posix_spawnp starts.
extern char** environ;

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// The system's message for `ec`, always put after a fixed Italian prefix in the failure texts
// below.
std::string system_error_text(const std::error_code& ec) {
    return ec.message();
}

// Writes `bytes` beside `target` under a temporary name, sets the permission
// bits, then renames it over the target, so a reader never sees half a file.
Result<Done> write_file_atomically(const fs::path& target, const void* data, size_t size,
                                   std::optional<fs::perms> perms) {
    // A failure of write_temp_file is passed on with its own text, and nothing has been renamed
    // yet.
    Result<fs::path> temp =
        write_temp_file(target, std::string_view(static_cast<const char*>(data), size));
    if (!temp) {
        return Result<Done>::failure(temp.error());
    }
    // The mode is replaced before the rename, so the target shows up with it already set; a
    // failing chmod still lets the rename go ahead.
    if (perms) {
        std::error_code ec;
        fs::permissions(temp.value(), *perms, fs::perm_options::replace, ec);  // failure ignored
    }
    return move_temp_over(temp.value(), target);
}

// Text wrapper; the default nullopt leaves the mode as write_temp_file made it.
Result<Done> write_text_atomically(const fs::path& target, const std::string& text,
                                   std::optional<fs::perms> perms = std::nullopt) {
    return write_file_atomically(target, text.data(), text.size(), perms);
}

}  // namespace

Result<fs::path> current_exe_path() {
    std::error_code ec;
    // When the kernel's link to the running file cannot be read, the system's reason becomes the
    // error text.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return Result<fs::path>::failure("Programma non trovato: " + system_error_text(ec));
    }
    // canonical resolves any further links and dot parts; if it fails, the unresolved link target
    // is still returned as a success.
    fs::path resolved = fs::canonical(exe, ec);
    return ec ? exe : resolved;
}

// Any failure of current_exe_path gives the same empty text, so a caller cannot tell why.
std::string program_location_text() {
    Result<fs::path> exe = current_exe_path();
    return exe ? lossy_path_text(exe.value()) : std::string();
}

std::string desktop_exec_argument(const std::string& text) {
    // Inside quotes, " ` $ \ take a backslash; then the value's own escaping
    // doubles every backslash, and % is a field code unless doubled.
    std::string quoted;
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    std::string out = "\"";
    for (char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Only backslashes and a space in the very first place are escaped; later spaces and other
// characters pass as they are.
std::string desktop_string_value(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == ' ' && i == 0) {
            out += "\\s";  // a leading blank would be trimmed by readers
        } else {
            out += c;
        }
    }
    return out;
}

Result<std::string> desktop_entry_text(const fs::path& program, const fs::path& icon) {
    std::string program_text = lossy_path_text(program);
    std::string icon_text = lossy_path_text(icon);
    // The check runs on the lossy text that is actually written, not on the raw path.
    if (has_control_character(program_text) || has_control_character(icon_text)) {
        return Result<std::string>::failure(
            "Impossibile creare il collegamento: il percorso contiene caratteri di controllo");
    }
    // The %f after the quoted program passes a file opened through the entry as one argument;
    // MimeType offers the entry for those image types.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pelorin\n"
           "Comment=Modifica, converti e prepara immagini\n"
           "Exec=" +
           desktop_exec_argument(program_text) +
           " %f\n"
           "Icon=" +
           desktop_string_value(icon_text) +
           "\n"
           "Terminal=false\n"
           "Categories=Graphics;\n"
           "MimeType=image/png;image/jpeg;image/bmp;image/gif;image/webp;image/tiff;\n";
}

std::optional<std::string> run_command_first_line(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds limit) {
    // An empty argv would leave args[0] null for posix_spawnp.
    if (argv.empty()) {
        return std::nullopt;
    }
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 onto descriptor 1 below gives it a copy
    // of the write end without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and error go to /dev/null, so the child neither waits for input nor writes onto this
    // program's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group, so ending it also ends what it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's group id equal its pid, which kill(-pid) relies on below.
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write end must be closed, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    // A failed spawn is reported as no answer, the same as a failed pipe.
    if (rc != 0) {
        close(fds[0]);
        return std::nullopt;
    }

    // One deadline covers both reading and waiting for the exit; remaining_ms clamps at 0, so once
    // the deadline passes poll returns at once.
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto remaining_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    };
    std::string out;
    bool line_done = false;
    while (!line_done) {
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, remaining_ms());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the timeout; any other poll error also stops reading, and what was read so far
        // is kept.
        if (ready <= 0) {
            break;  // time is up
        }
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // end of output
        }
        out.append(buf, static_cast<size_t>(n));
        // Only the first newline counts: the rest of the chunk and later output are dropped, so
        // "a\nb\n" read at once gives "a".
        size_t nl = out.find('\n');
        if (nl != std::string::npos) {
            out.resize(nl);
            line_done = true;
        } else if (out.size() > 65536) {
            line_done = true;  // no sane folder name is this long
        }
    }
    // Closing the read end first means a child still writing gets SIGPIPE or EPIPE instead of
    // blocking on a full pipe.
    close(fds[0]);

    // Give it the rest of the time to end, then end it.
    int status = 0;
    // Checks every 5 ms until the deadline; a child that ends sooner is reaped at once.
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        // A wait error other than EINTR, such as ECHILD, means there is nothing left to wait for.
        if (w == pid || (w < 0 && errno != EINTR)) {
            break;
        }
        if (remaining_ms() == 0) {
            // The group is killed for whatever the command started, then the pid itself; the
            // blocking wait reaps it so no zombie is left.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(5000);
    }
    // The text is returned even after a timeout or a kill, so a partial line counts as an answer;
    // the exit status is never looked at.
    return out;
}

bool same_folder_path(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<std::string> out;
        for (const fs::path& part : p) {
            // Empty parts (from a trailing slash) and "." are dropped, while ".." and links are
            // kept, so "/a/b/.." and "/a" differ.
            if (!part.empty() && part != ".") {
                out.push_back(part.native());
            }
        }
        return out;
    };
    return parts(a) == parts(b);
}

Result<std::string> create_desktop_shortcut_for(const fs::path& home, const fs::path& program) {
    fs::path icon_folder = home / ".local/share/icons";
    fs::path icon_file = icon_folder / ICON_FILE_NAME;
    // Checked before anything is written.
    Result<std::string> entry = desktop_entry_text(program, icon_file);
    if (!entry) {
        return entry;
    }

    std::error_code ec;
    // ec is not checked here; a folder that could not be made shows up as a failed write just
    // after.
    fs::create_directories(icon_folder, ec);
    std::span<const unsigned char> icon = app_icon_png();
    if (auto r = write_file_atomically(icon_file, icon.data(), icon.size(), std::nullopt); !r) {
        return Result<std::string>::failure("Impossibile salvare l'icona: " + r.error());
    }

    // The entry in applications is written without execute bits and its failure is ignored; only
    // the desktop copy decides the result.
    fs::path apps = home / ".local/share/applications";
    fs::create_directories(apps, ec);
    (void)write_text_atomically(apps / DESKTOP_ENTRY_NAME, entry.value());

    fs::path desktop;
    std::optional<std::string> answer =
        run_command_first_line({"xdg-user-dir", "DESKTOP"}, COMMAND_TIME_LIMIT);
    if (answer) {
        std::string text = trim_unicode(encode_utf8(decode_utf8(*answer)));
        // xdg-user-dir prints the home itself when no desktop folder is set, so that answer falls
        // back to the guesses below.
        if (!text.empty() && !same_folder_path(text, home)) {
            desktop = text;
        }
    }
    if (desktop.empty()) {
        // The Italian folder is taken only if it already exists; otherwise Desktop is used and
        // made just below.
        desktop = fs::is_directory(home / "Scrivania", ec) ? home / "Scrivania" : home / "Desktop";
    }
    fs::create_directories(desktop, ec);
    // ec here comes from the desktop's create_directories alone; a folder that already exists
    // leaves it clear.
    if (ec) {
        return Result<std::string>::failure("Cartella del desktop non trovata: " +
                                            system_error_text(ec));
    }
    fs::path copy = desktop / DESKTOP_ENTRY_NAME;
    // Mode 0755: the owner may write, everyone may read and run the desktop copy.
    constexpr fs::perms EXECUTABLE = fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec;
    if (auto r = write_text_atomically(copy, entry.value(), EXECUTABLE); !r) {
        return Result<std::string>::failure("Impossibile creare il collegamento: " + r.error());
    }
    // gio marks the copy trusted so the desktop may launch it without asking; if gio is missing or
    // fails, the copy's path is still returned.
    std::string copy_text = lossy_path_text(copy);
    (void)run_command_first_line({"gio", "set", copy_text, "metadata::trusted", "true"},
                                 COMMAND_TIME_LIMIT);
    return copy_text;
}

// Fails with current_exe_path's own text, with no shortcut prefix.
Result<std::string> create_desktop_shortcut() {
    Result<fs::path> program = current_exe_path();
    if (!program) {
        return Result<std::string>::failure(program.error());
    }
    return create_desktop_shortcut_for(home_dir(), program.value());
}

bool shortcut_place_known() {
    // Only whether HOME is set is looked at, not whether it exists or can be written.
    return std::getenv("HOME") != nullptr;
}

}  // namespace pelorin
