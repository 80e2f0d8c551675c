// A power cut a second after Pelorin reports its files written, under a
// real FAT driver: a user-mode kernel saves over foto.png, saves a new
// nuova.png and one into two folders the save makes, runs a batch into
// out/, sends a hand-off and writes the settings, on two FAT32 sticks (one mounted with "flush"),
// and is killed a second after all of it reported success. Every file reported written must then be
// on each stick at its name, whole, and nothing else there: the FAT driver ties a renamed file to
// its new entry only when the file itself is written back, half a minute later unless flushed,
// while it frees a replaced file's clusters at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/base/tests/scratch.h"
#include "src/base/tests/user_mode_linux.h"
#include "src/pagine/tests/fat_power_cut_scenario.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using namespace fat_power_cut;

const auto* const scratch = register_scratch(false);

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs a tool of dosfstools or mtools, found where Debian puts it whatever
// the PATH, its output (both streams) kept.
ToolRun run_tool(std::vector<std::string> args, const fs::path& output) {
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string tool = std::string(folder) + "/" + args[0];
        if (::access(tool.c_str(), X_OK) == 0) {
            args[0] = tool;
            break;
        }
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        FILE* out = std::fopen(output.c_str(), "w");
        if (out == nullptr) {
            ::_exit(127);
        }
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(out), 2);
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.output = read_file(output);
    return run;
}

// The lines of `fsck.fat -n` that tell of damage. A cut always leaves the
// dirty bit set (in the boot sector, whose backup then differs at that
// byte) and the free cluster count stale; nothing else may be wrong.
std::vector<std::string> damage_seen(const std::string& report) {
    static const char* const AFTER_ANY_CUT[] = {
        "fsck.fat ",
        "There are differences between boot sector and its backup.",
        "This is mostly harmless. Differences: (offset:original/backup)",
        "  65:01/00",
        "  Not automatically fixing this.",
        "Dirty bit is set. Fs was not properly unmounted and some data may be corrupt.",
        " Automatically removing dirty bit.",
        "Free cluster summary wrong",
        "  Auto-correcting.",
        "Leaving filesystem unchanged.",
    };
    std::vector<std::string> damage;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        bool harmless = line.empty() || line.find(" files, ") != std::string::npos;
        for (const char* start : AFTER_ANY_CUT) {
            harmless = harmless || line.rfind(start, 0) == 0;
        }
        if (!harmless) {
            damage.push_back(line);
        }
    }
    return damage;
}

// Every file of the copied tree, by its path inside it, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
        }
    }
    return files;
}

// Every file on the stick, by its path inside it, with the bytes mtools
// reads there. mcopy stops at the first damaged file: then each file is
// read alone, so that it hides no other (its bytes then say why).
std::map<std::string, std::string> files_on(const fs::path& image, const fs::path& dir) {
    const fs::path copied = dir / "letti";
    fs::remove_all(copied);
    fs::create_directories(copied);
    ToolRun all = run_tool({"mcopy", "-s", "-n", "-i", image.string(), "::*", copied.string()},
                           dir / "mcopy.txt");
    if (all.status == 0) {
        return files_under(copied);
    }
    std::map<std::string, std::string> files;
    ToolRun listed =
        run_tool({"mdir", "-/", "-b", "-a", "-i", image.string(), "::"}, dir / "mdir.txt");
    if (listed.status != 0) {
        ADD_FAILURE() << "mdir (package mtools): " << listed.output;
        return files;
    }
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("::/", 0) != 0 || line.ends_with("/")) {
            continue;
        }
        const std::string name = line.substr(3);
        const fs::path copy = dir / "letto";
        fs::remove(copy);
        ToolRun read = run_tool({"mcopy", "-n", "-i", image.string(), "::" + name, copy.string()},
                                dir / "mcopy.txt");
        files[name] = read.status == 0 ? read_file(copy) : "illeggibile: " + read.output;
    }
    return files;
}

std::string shown(const std::string& bytes) {
    bool text = bytes.find('\0') == std::string::npos && bytes.size() < 400;
    return text ? "«" + bytes + "»" : std::to_string(bytes.size()) + " byte";
}

TEST(FatPowerCut, EveryFileReportedWrittenIsOnTheStickAfterTheCut) {
    const fs::path dir = made_folder("taglio");
    const char* const sticks[] = {"fat0", "fat1"};
    std::vector<fs::path> images;
    for (const char* stick : sticks) {
        fs::create_directories(dir / stick);
        images.push_back(dir / (std::string(stick) + ".img"));
        // FAT32 with one sector a cluster: small files span many clusters.
        ToolRun made = run_tool(
            {"mkfs.fat", "-F", "32", "-S", "512", "-s", "1", "-C", images.back().string(), "40000"},
            dir / "mkfs.txt");
        ASSERT_EQ(made.status, 0) << "mkfs.fat (package dosfstools): " << made.output;
    }
    {
        UserModeLinux kernel(dir, images, FAT_POWER_CUT_WRITER, {dir.string()});
        ASSERT_TRUE(kernel.started()) << kernel.why_not();
        ASSERT_TRUE(kernel.wait_for_line(ALL_REPORTED, std::chrono::seconds(240)))
            << kernel.console();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kernel.cut_power();
    }
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "stick mounted plainly" : "stick mounted with flush");
        ToolRun checked = run_tool({"fsck.fat", "-n", images[i].string()}, dir / "fsck.txt");
        ASSERT_NE(checked.status, 127) << "fsck.fat (package dosfstools) missing";
        EXPECT_EQ(damage_seen(checked.output), std::vector<std::string>{}) << checked.output;

        const std::map<std::string, std::string> found = files_on(images[i], dir);
        const std::map<std::string, std::string> reported = reported_files(dir / sticks[i]);
        for (const auto& [name, bytes] : reported) {
            auto at = found.find(name);
            if (at == found.end()) {
                ADD_FAILURE() << name << " is missing";
            } else if (at->second != bytes) {
                ADD_FAILURE() << name << " holds " << shown(at->second) << ", not " << shown(bytes);
            }
        }
        for (const auto& [name, bytes] : found) {
            EXPECT_TRUE(reported.count(name)) << name << " is there too: " << shown(bytes);
        }
    }
}

}  // namespace
}  // namespace pelorin
