#pragma once

// A real Linux kernel for one test, run as a program (user-mode Linux, from
// the package user-mode-linux): its root is this machine's own files, read
// only, each disk image given is one of its block devices (/dev/ubda,
// /dev/ubdb, …), and `init` its first process, with `args`. Its console
// goes to a file. The kernel and the host processes it starts form one
// process group, which `cut_power` kills at once, as a power cut or a
// pulled stick would stop it: what it had not written to the images is
// lost. The end of the object does the same, however the test ends.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test_support {

class UserModeLinux {
public:
    static constexpr const char* KERNEL = "/usr/bin/linux.uml";

    // Boots in `folder` (which must exist; the console and the kernel's
    // own files go there).
    UserModeLinux(const std::filesystem::path& folder,
                  const std::vector<std::filesystem::path>& disks,
                  const std::filesystem::path& init, const std::vector<std::string>& args)
        : console_(folder / "console.txt") {
        if (::access(KERNEL, X_OK) != 0) {
            why_not_ = std::string(KERNEL) + " missing (package user-mode-linux)";
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(folder / "uml", ec);
        // An earlier boot's console in the same folder is not this one's:
        // its lines must not be read while this kernel starts.
        std::filesystem::remove(console_, ec);
        // The kernel's helpers outlive it as orphans: adopted here, they
        // are waited for too.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::vector<std::string> argv = {KERNEL,
                                         "mem=256M",
                                         "quiet",
                                         "rootfstype=hostfs",
                                         "rootflags=/",
                                         "ro",
                                         "uml_dir=" + (folder / "uml").string(),
                                         "con=null",
                                         "ssl=null",
                                         "con0=null,fd:1",
                                         "init=" + init.string()};
        for (size_t i = 0; i < disks.size(); ++i) {
            argv.push_back("ubd" + std::to_string(i) + "=" + disks[i].string());
        }
        argv.push_back("--");
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string console = console_.string();
        kernel_ = ::fork();
        if (kernel_ == 0) {
            ::setpgid(0, 0);
            FILE* out = std::fopen(console.c_str(), "w");
            if (out == nullptr) {
                ::_exit(127);
            }
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
            std::vector<char*> c_argv;
            for (std::string& a : argv) {
                c_argv.push_back(a.data());
            }
            c_argv.push_back(nullptr);
            ::execv(KERNEL, c_argv.data());
            ::_exit(127);
        }
        if (kernel_ < 0) {
            why_not_ = "fork failed";
            return;
        }
        ::setpgid(kernel_, kernel_);  // also here: no race with the kill
        group_ = kernel_;
    }
    ~UserModeLinux() { cut_power(); }
    UserModeLinux(const UserModeLinux&) = delete;
    UserModeLinux& operator=(const UserModeLinux&) = delete;

    bool started() const { return kernel_ > 0; }
    const std::string& why_not() const { return why_not_; }

    std::string console() const {
        std::ifstream in(console_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits until a line of the console starts with `line`; false when the
    // kernel ends first or `limit` passes.
    bool wait_for_line(const std::string& line, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (kernel_ > 0) {
            const std::string text = console();
            for (size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + 1)) {
                if (at == 0 || text[at - 1] == '\n') {
                    return true;
                }
            }
            int status = 0;
            if (::waitpid(kernel_, &status, WNOHANG) == kernel_) {
                kernel_ = -1;
                reap_group();
                return false;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Kills the kernel and all its processes at once, and waits for every
    // one of them: nothing writes to the images after this returns.
    void cut_power() {
        if (kernel_ <= 0) {
            return;
        }
        ::kill(-kernel_, SIGKILL);
        ::waitpid(kernel_, nullptr, 0);
        reap_group();
        kernel_ = -1;
    }

private:
    // The group's other processes: killed again (any started meanwhile)
    // and waited for, as this process adopted them.
    void reap_group() {
        if (group_ <= 0) {
            return;
        }
        ::kill(-group_, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const pid_t got = ::waitpid(-group_, nullptr, WNOHANG);
            if (got < 0 && errno == ECHILD) {
                break;
            }
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        group_ = -1;
    }

    std::filesystem::path console_;
    pid_t kernel_ = -1;
    pid_t group_ = -1;
    std::string why_not_;
};

}  // namespace pelorin::test_support
