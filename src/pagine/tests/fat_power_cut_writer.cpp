// The power-cut tests' first process inside a user-mode kernel. Loads the
// FAT driver, mounts the two sticks of the folder given (fat0 as a plain
// mount, fat1 with "flush", as desktop automounters mount FAT sticks) and
// plays the scenario named after it, saying on the console what it did,
// after which nothing is flushed: the test cuts the power. Should the test
// be gone, the kernel powers itself off a minute later.
//
//   salvataggi   lays out the sticks, syncs, then writes through Pelorin
//   cartelle     makes folders with plain calls, then saves into them
//   fermo        lays out the sticks, mounts them again, then holds a
//                process at a moment of each save (held_writer.h)
//   giorno_dopo  ages every file by an hour, then saves again, twice
//   subito, in_uso, gestore_file
//                the same saves after another start of the day (see
//                SecondBoot in fat_leftovers_scenario.h)

#include <fcntl.h>
#include <linux/sched.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/base/tests/held_writer.h"
#include "src/pagine/tests/fat_leftovers_scenario.h"
#include "src/pagine/tests/fat_new_folders_scenario.h"
#include "src/pagine/tests/fat_power_cut_scenario.h"
#include "src/scrittura/temp_names.h"

namespace {

namespace fs = std::filesystem;
using namespace pelorin::fat_power_cut;

[[noreturn]] void power_off() {
    ::reboot(RB_POWER_OFF);
    ::_exit(1);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    say(FAILED + what + ": " + why);
    power_off();
}

void load_module(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (::syscall(SYS_finit_module, fd, "", 0) != 0 && errno != EEXIST)) {
        fail("insmod " + file.string(), std::strerror(errno));
    }
    ::close(fd);
}

void write_proc(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail(file, std::strerror(errno));
    }
    ::close(fd);
}

struct Stick {
    const char* device;
    const char* name;
    const char* options;
};
const Stick STICKS[] = {{"/dev/ubda", "fat0", ""}, {"/dev/ubdb", "fat1", "flush"}};

// Each stick with its own options, or plainly: closing a file written on a
// stick mounted with "flush" waits a tenth of a second, too long for
// laying out hundreds of files.
enum class Options { Own, Plain };

void mount_sticks(const fs::path& folder, Options options) {
    for (const Stick& s : STICKS) {
        const char* data = options == Options::Own ? s.options : "";
        if (::mount(s.device, (folder / s.name).c_str(), "vfat", 0, data) != 0) {
            fail(std::string("mount ") + s.device, std::strerror(errno));
        }
    }
}

// Unplugged and plugged in again: every folder on them is an old one.
void remount_sticks(const fs::path& folder, Options options) {
    for (const Stick& s : STICKS) {
        if (::umount2((folder / s.name).c_str(), 0) != 0) {
            fail(std::string("umount ") + s.device, std::strerror(errno));
        }
    }
    mount_sticks(folder, options);
}

template <class Step>
void on_each_stick(const fs::path& folder, const std::string& what, Step step) {
    for (const Stick& s : STICKS) {
        if (std::string failed = step(folder / s.name); !failed.empty()) {
            fail(what + ", " + s.name, failed);
        }
    }
}

void write_saves(const fs::path& folder) {
    on_each_stick(folder, "prima della prova", prepare);
    ::sync();
    on_each_stick(folder, "salvataggi", write_reported);
    say(ALL_REPORTED);
}

void write_into_new_folders(const fs::path& folder) {
    using namespace pelorin::fat_new_folders;
    on_each_stick(folder, "cartelle scritte",
                  [](const fs::path& s) { return make_folders(s, true); });
    ::sync();
    on_each_stick(folder, "cartelle recenti",
                  [](const fs::path& s) { return make_folders(s, false); });
    on_each_stick(folder, "salvataggi", pelorin::fat_new_folders::write_reported);
    say(ALL_REPORTED);
}

// A child process with the id given, as fork() makes one.
pid_t fork_as(pid_t pid) {
    struct clone_args args {};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uint64_t>(&pid);
    args.set_tid_size = 1;
    return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
}

// Each call in a process of its own, waited for until it is held.
void hold_each(const std::vector<pelorin::fat_leftovers::HeldCall>& calls, pid_t& next_pid) {
    for (const auto& call : calls) {
        int told[2];
        if (::pipe2(told, O_CLOEXEC) != 0) {
            fail("pipe", std::strerror(errno));
        }
        const pid_t child = fork_as(next_pid++);
        if (child < 0) {
            fail("clone3", std::strerror(errno));
        }
        if (child == 0) {
            ::close(told[0]);
            held_writer::arm(call.held_at.string(), call.moment, told[1]);
            const std::string failed = call.run();
            say(FAILED + call.held_at.string() + ": " +
                (failed.empty() ? std::string("non si è fermato") : failed));
            ::_exit(1);
        }
        ::close(told[1]);
        char byte = 0;
        const ssize_t got = ::read(told[0], &byte, 1);
        ::close(told[0]);
        if (got != 1) {
            fail(call.held_at.string(), "finito senza fermarsi");
        }
    }
}

void hold_saves(const fs::path& folder) {
    using namespace pelorin::fat_leftovers;
    remount_sticks(folder, Options::Plain);
    on_each_stick(folder, "prima della prova", pelorin::fat_leftovers::prepare);
    ::sync();
    remount_sticks(folder, Options::Own);
    write_proc("/proc/sys/kernel/pid_max", std::to_string(2 * HELD_PID_FIRST));
    pid_t next_pid = HELD_PID_FIRST;
    for (const Stick& s : STICKS) {
        hold_each(held_calls(folder / s.name), next_pid);
    }
    say(ALL_HELD);
}

// Every file on the stick last written `hours` earlier than it was, as
// if that time had passed: two entries of one file keep the same time, a
// copy its own.
std::string age_files(const fs::path& stick, int hours) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(stick, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (!it->is_regular_file() || ::lstat(it->path().c_str(), &st) != 0) {
            continue;
        }
        const struct timespec earlier = {st.st_mtim.tv_sec - 3600 * hours, st.st_mtim.tv_nsec};
        const struct timespec times[2] = {earlier, earlier};
        if (::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            return it->path().string() + ": " + std::strerror(errno);
        }
    }
    return ec ? ec.message() : std::string();
}

// A process under each id the first boot's held processes had, waiting
// to be ended: their leftovers are then named for running processes.
std::vector<pid_t> start_namesakes(const fs::path& folder) {
    using namespace pelorin::fat_leftovers;
    size_t held = 0;
    for (const Stick& s : STICKS) {
        held += held_calls(folder / s.name).size();
    }
    write_proc("/proc/sys/kernel/pid_max", std::to_string(2 * HELD_PID_FIRST));
    std::vector<pid_t> namesakes;
    for (size_t i = 0; i < held; ++i) {
        const pid_t child = fork_as(static_cast<pid_t>(HELD_PID_FIRST + static_cast<long>(i)));
        if (child < 0) {
            fail("clone3", std::strerror(errno));
        }
        if (child == 0) {
            for (;;) {
                ::pause();
            }
        }
        namesakes.push_back(child);
    }
    return namesakes;
}

void end_namesakes(const std::vector<pid_t>& namesakes) {
    for (const pid_t namesake : namesakes) {
        ::kill(namesake, SIGKILL);
        ::waitpid(namesake, nullptr, 0);
    }
}

// The second boot: each day's morning (fat_leftovers::Morning), then its
// calls.
void spend_days(const fs::path& folder, const pelorin::fat_leftovers::SecondBoot& boot) {
    using namespace pelorin::fat_leftovers;
    const Morning* morning = boot.mornings;
    for (auto day : {next_day, day_after}) {
        const std::vector<pid_t> namesakes =
            morning->namesakes ? start_namesakes(folder) : std::vector<pid_t>();
        write_proc("/proc/sys/kernel/pid_max", std::to_string(NEXT_DAY_PID_MAX));
        if (morning->file_manager) {
            on_each_stick(folder, "gestore file", file_manager);
            ::sync();
        }
        if (morning->hours > 0) {
            on_each_stick(folder, "invecchiati",
                          [&](const fs::path& s) { return age_files(s, morning->hours); });
        }
        for (const Stick& s : STICKS) {
            for (const std::string& failed : day(folder / s.name)) {
                say(std::string(FAILED) + s.name + "/" + failed);
            }
        }
        end_namesakes(namesakes);
        ++morning;
    }
    say(DAY_OVER);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fail("argomenti", "mancano la cartella delle chiavette e la prova");
    }
    // The kernel adds its own words after those of the test.
    const fs::path folder = argv[1];
    const std::string scenario = argv[2];
    ::mount("proc", "/proc", "proc", 0, nullptr);
    struct utsname system {};
    ::uname(&system);
    const fs::path modules = fs::path("/usr/lib/uml/modules") / system.release / "kernel/fs";
    for (const char* module :
         {"fat/fat.ko", "fat/vfat.ko", "nls/nls_cp437.ko", "nls/nls_iso8859-1.ko"}) {
        load_module(modules / module);
    }
    mount_sticks(folder, Options::Own);
    if (scenario == "salvataggi") {
        write_saves(folder);
    } else if (scenario == "cartelle") {
        write_into_new_folders(folder);
    } else if (scenario == "fermo") {
        hold_saves(folder);
    } else if (const auto* boot = pelorin::fat_leftovers::second_boot(scenario)) {
        spend_days(folder, *boot);
    } else {
        fail("prova", "sconosciuta: " + scenario);
    }
    ::sleep(60);
    power_off();
}
