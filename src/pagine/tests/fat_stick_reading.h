#pragma once

// How the power-cut tests make FAT images, copy them and read them back
// after a cut, with the tools of dosfstools and mtools: what fsck.fat
// finds wrong, every file's bytes, and where a file's clusters start.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/tests/scratch.h"

namespace pelorin::fat_power_cut {

namespace fs = std::filesystem;
using test_support::read_file;

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs a tool of dosfstools or mtools, found where Debian puts it whatever
// the PATH, its output (both streams) kept.
inline ToolRun run_tool(std::vector<std::string> args, const fs::path& output) {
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

// An empty FAT32 image of `kilobytes`, with clusters of `sectors` sectors
// of 512 bytes, sparse. The text of the failure, or nothing.
inline std::string make_image(const fs::path& image, int sectors, int kilobytes) {
    ToolRun made = run_tool({"mkfs.fat", "-F", "32", "-S", "512", "-s", std::to_string(sectors),
                             "-C", image.string(), std::to_string(kilobytes)},
                            image.string() + ".mkfs.txt");
    return made.status == 0 ? std::string() : "mkfs.fat (package dosfstools): " + made.output;
}

// Copies a stick's image as it is, holes and all: nearly all of it was
// never written. The text of the failure, or nothing.
inline std::string copy_image(const fs::path& from, const fs::path& to) {
    ToolRun copied =
        run_tool({"cp", "--sparse=always", from.string(), to.string()}, to.string() + ".cp.txt");
    return copied.status == 0 ? std::string() : "cp: " + copied.output;
}

// The lines of `fsck.fat -n` that tell of damage. A cut always leaves the
// dirty bit set (in the boot sector, whose backup then differs at that
// byte) and the free cluster count stale; nothing else may be wrong, but
// for what it says of the files `forgiven` (by their path in the image):
// a file's lines are the one naming it and those indented under it, and
// two files that share clusters are named together ("/a  and", "/b"),
// forgiven with either. Whatever it goes on to say of the other file (a
// repair cutting it short) is not.
inline std::vector<std::string> damage_seen(const std::string& report,
                                            const std::set<std::string>& forgiven = {}) {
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
    auto harmless = [](const std::string& line) {
        bool known = line.empty() || line.find(" files, ") != std::string::npos;
        for (const char* start : AFTER_ANY_CUT) {
            known = known || line.rfind(start, 0) == 0;
        }
        return known;
    };
    constexpr std::string_view AND = "  and";
    std::vector<std::string> damage;
    std::vector<std::string> block;  // the lines about one file, or two
    bool block_forgiven = false;
    auto end_block = [&] {
        for (const std::string& line : block) {
            if (!block_forgiven && !harmless(line)) {
                damage.push_back(line);
            }
        }
        block.clear();
        block_forgiven = false;
    };
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const bool second_of_two = !block.empty() && block.back().ends_with(AND);
        if (!line.starts_with("  ") && !second_of_two) {
            end_block();
        }
        if (line.starts_with("/")) {
            std::string path = line.substr(1);
            if (path.ends_with(AND)) {
                path.resize(path.size() - AND.size());
            }
            block_forgiven = block_forgiven || forgiven.count(path) != 0;
        }
        block.push_back(line);
    }
    end_block();
    return damage;
}

// Every file of the copied tree, by its path inside it, with its bytes.
inline std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
        }
    }
    return files;
}

// The path of every file on the stick, as "::/folder/name".
inline std::vector<std::string> listed_files(const fs::path& image, const fs::path& dir) {
    std::vector<std::string> paths;
    ToolRun listed =
        run_tool({"mdir", "-/", "-b", "-a", "-i", image.string(), "::"}, dir / "mdir.txt");
    if (listed.status != 0) {
        ADD_FAILURE() << "mdir (package mtools): " << listed.output;
        return paths;
    }
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("::/", 0) == 0 && !line.ends_with("/")) {
            paths.push_back(line);
        }
    }
    return paths;
}

// Every file on the stick, by its path inside it, with the bytes mtools
// reads there. mcopy stops at the first damaged file: then each file is
// read alone, so that it hides no other (its bytes then say why).
inline std::map<std::string, std::string> files_on(const fs::path& image, const fs::path& dir) {
    const fs::path copied = dir / "letti";
    fs::remove_all(copied);
    fs::create_directories(copied);
    ToolRun all = run_tool({"mcopy", "-s", "-n", "-i", image.string(), "::*", copied.string()},
                           dir / "mcopy.txt");
    if (all.status == 0) {
        return files_under(copied);
    }
    std::map<std::string, std::string> files;
    for (const std::string& path : listed_files(image, dir)) {
        const fs::path copy = dir / "letto";
        fs::remove(copy);
        ToolRun read =
            run_tool({"mcopy", "-n", "-i", image.string(), path, copy.string()}, dir / "mcopy.txt");
        files[path.substr(3)] = read.status == 0 ? read_file(copy) : "illeggibile: " + read.output;
    }
    return files;
}

// The first cluster of the file at `path` ("::/folder/name"), 0 when it
// has none or mtools cannot tell.
inline unsigned long first_cluster(const fs::path& image, const std::string& path,
                                   const fs::path& dir) {
    ToolRun shown = run_tool({"mshowfat", "-i", image.string(), path}, dir / "mshowfat.txt");
    const size_t at = shown.output.find('<');
    if (shown.status != 0 || at == std::string::npos) {
        return 0;
    }
    return std::strtoul(shown.output.c_str() + at + 1, nullptr, 10);
}

inline std::string shown(const std::string& bytes) {
    bool text = bytes.find('\0') == std::string::npos && bytes.size() < 400;
    return text ? "«" + bytes + "»" : std::to_string(bytes.size()) + " byte";
}

}  // namespace pelorin::fat_power_cut
