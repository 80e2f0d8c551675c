// What flushing the folders above each written file costs a batch on FAT,
// under a real vfat driver. User-mode Linux (package user-mode-linux) boots
// with a FAT32 image of 4 KiB clusters made in the current folder (run it
// from a folder on the disk to measure, not on a RAM disk, which hides every
// flush) and runs fat_batch_runner: small pictures (320 × 240 PNG to JPEG at
// quality 90, 200 by default) converted into a folder three levels deep that
// the batch makes, the program's way and the previous way in turn. The
// previous way is the same build with the runner's own fsync skipping the
// flush of every folder but the output folder, which is what the program's
// way adds on FAT. Prints each run, the medians, their ratio, the flushes
// (fsync calls) of one batch and the writes that reached the image, which
// a real stick would pay for. Skips where user-mode Linux or mkfs.fat is
// missing.
// Usage: fat_batch_bench [runs of each way, 5] [pictures, 200]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fat_batch_lines.h"
#include "src/base/tests/user_mode_linux.h"

namespace {

namespace fs = std::filesystem;
using namespace bench::fat_batch;
using pelorin::test_support::UserModeLinux;

// mkfs.fat where Debian puts it, whatever the PATH; empty when missing.
std::string mkfs_fat() {
    for (const char* tool : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"}) {
        if (::access(tool, X_OK) == 0) {
            return tool;
        }
    }
    return {};
}

// A sparse FAT32 image of 4 KiB clusters; FAT32 wants at least 65525 of them.
bool make_image(const std::string& mkfs, const fs::path& image, const fs::path& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        FILE* out = std::fopen(log.c_str(), "w");
        if (out == nullptr) {
            ::_exit(127);
        }
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
        ::execl(mkfs.c_str(), mkfs.c_str(), "-F", "32", "-S", "512", "-s", "8", "-C", image.c_str(),
                "300000", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Prints the report's lines of `console` from line `shown` on; the count
// of those lines now.
size_t show_new_lines(const std::string& console, size_t shown) {
    std::istringstream lines(console);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(SHOWN, 0) == 0 && count++ >= shown) {
            std::printf("%s\n", line.substr(std::string(SHOWN).size()).c_str());
            std::fflush(stdout);
        }
    }
    return count;
}

int measure(const fs::path& folder, const std::string& mkfs, const std::string& runs,
            const std::string& pictures) {
    fs::create_directories(folder / "fat");
    const fs::path image = folder / "fat.img";
    if (!make_image(mkfs, image, folder / "mkfs.txt")) {
        std::fprintf(stderr, "mkfs.fat failed\n");
        return 1;
    }
    UserModeLinux kernel(folder, {image}, FAT_BATCH_RUNNER, {folder.string(), runs, pictures});
    if (!kernel.started()) {
        std::fprintf(stderr, "user-mode Linux did not start: %s\n", kernel.why_not().c_str());
        return 1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    size_t shown = 0;
    for (;;) {
        const bool done = kernel.wait_for_line(DONE, std::chrono::seconds(1));
        shown = show_new_lines(kernel.console(), shown);
        if (done) {
            return 0;
        }
        if (!kernel.started() || kernel.console().find(FAILED) != std::string::npos ||
            std::chrono::steady_clock::now() >= until) {
            std::fprintf(stderr, "the batch did not finish; console:\n%s\n",
                         kernel.console().c_str());
            return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (::access(UserModeLinux::KERNEL, X_OK) != 0) {
        std::printf("skipped: %s missing (package user-mode-linux)\n", UserModeLinux::KERNEL);
        return 0;
    }
    const std::string mkfs = mkfs_fat();
    if (mkfs.empty()) {
        std::printf("skipped: mkfs.fat missing (package dosfstools)\n");
        return 0;
    }
    const std::string runs = argc > 1 ? argv[1] : "5";
    const std::string pictures = argc > 2 ? argv[2] : "200";
    // The kernel's root is this machine's files as they are named here.
    const fs::path folder =
        fs::canonical(fs::current_path()) / ("fat_batch_bench_" + std::to_string(::getpid()));
    const int status = measure(folder, mkfs, runs, pictures);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
