// The power-cut test's first process inside a user-mode kernel. Loads the
// FAT driver, mounts the two sticks of the folder given (fat0 as a plain
// mount, fat1 with "flush", as desktop automounters mount FAT sticks), lays
// out their earlier contents and syncs them, then writes onto both through
// Pelorin's calls and says so on the console, after which nothing is
// flushed: the test cuts the power. Should the test be gone, the kernel
// powers itself off a minute later.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "src/pagine/tests/fat_power_cut_scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace pelorin::fat_power_cut;

[[noreturn]] void power_off() {
    ::reboot(RB_POWER_OFF);
    ::_exit(1);
}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    std::printf("%s%s: %s\n", FAILED, what.c_str(), why.c_str());
    std::fflush(stdout);
    power_off();
}

void load_module(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (::syscall(SYS_finit_module, fd, "", 0) != 0 && errno != EEXIST)) {
        fail("insmod " + file.string(), std::strerror(errno));
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fail("argomenti", "manca la cartella delle chiavette");
    }
    // The kernel adds its own words after those of the test.
    const fs::path folder = argv[1];
    ::mount("proc", "/proc", "proc", 0, nullptr);
    struct utsname system {};
    ::uname(&system);
    const fs::path modules = fs::path("/usr/lib/uml/modules") / system.release / "kernel/fs";
    for (const char* module :
         {"fat/fat.ko", "fat/vfat.ko", "nls/nls_cp437.ko", "nls/nls_iso8859-1.ko"}) {
        load_module(modules / module);
    }
    const struct {
        const char* device;
        const char* stick;
        const char* options;
    } sticks[] = {{"/dev/ubda", "fat0", ""}, {"/dev/ubdb", "fat1", "flush"}};
    for (const auto& s : sticks) {
        if (::mount(s.device, (folder / s.stick).c_str(), "vfat", 0, s.options) != 0) {
            fail(std::string("mount ") + s.device, std::strerror(errno));
        }
    }
    for (const auto& s : sticks) {
        if (std::string failed = prepare(folder / s.stick); !failed.empty()) {
            fail(std::string("prima della prova, ") + s.stick, failed);
        }
    }
    ::sync();
    for (const auto& s : sticks) {
        if (std::string failed = write_reported(folder / s.stick); !failed.empty()) {
            fail(s.stick, failed);
        }
    }
    std::printf("%s\n", ALL_REPORTED);
    std::fflush(stdout);
    ::sleep(60);
    power_off();
}
