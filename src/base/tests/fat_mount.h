#pragma once

// A small FAT image mounted through FUSE (fusefat, with mkfs.fat of
// dosfstools) for one test: a folder that ignores case and gives each
// spelling of a name its own inode number, as camera cards and sticks
// mounted by FUSE drivers do. Where the machine does not allow it (no
// /dev/fuse, no tools, no right to mount) nothing is mounted and `why_not`
// says why. The driver runs in the foreground as a child that ends, and so
// unmounts, when this process ends, however it ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test_support {

class FatMount {
public:
    // Makes the image and the mount point inside `folder`, which must exist.
    explicit FatMount(const std::filesystem::path& folder)
        : image_(folder / "fat.img"), mount_point_(folder / "fat") {
        const std::string mkfs = find_tool("mkfs.fat");
        driver_path_ = find_tool("fusefat");
        fusermount_ = find_tool("fusermount");
        if (mkfs.empty() || driver_path_.empty() || fusermount_.empty()) {
            why_not_ = "fusefat, fusermount or mkfs.fat missing";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "no /dev/fuse";
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(mount_point_, ec);
        if (ec || run({mkfs, "-C", image_.string(), "8192"}) != 0) {
            why_not_ = "mkfs.fat failed";
            return;
        }
        mount();
    }
    ~FatMount() { stop(); }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return mount_point_; }

    // Unmounts and mounts the image again, so that what is read next comes
    // from the image and not from pages the kernel kept: with the pages kept
    // across opens, a file replaced through another spelling of its name
    // (another node to the kernel) with the same size and time would still
    // read as before. Whether it is mounted again.
    bool remount() {
        stop();
        mount();
        return mounted_;
    }

private:
    static std::string find_tool(const std::string& name) {
        for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
            const std::string p = std::string(dir) + "/" + name;
            if (::access(p.c_str(), X_OK) == 0) {
                return p;
            }
        }
        return {};
    }

    static void quiet() {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
    }

    // Runs a tool quietly; its exit status, or -1.
    static int run(const std::vector<std::string>& args) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            quiet();
            std::vector<char*> argv;
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    // Mounts the image, or says in `why_not_` why not.
    //
    // The driver reads each open handle on from where its last read ended,
    // whatever offset is asked. The kernel reads a page through a handle
    // again when another open of the file has dropped the file's cached
    // pages meanwhile, as the batch's workers do when they weigh and load
    // one source at once: that second read gets the bytes past the file's
    // end, zeros. "auto_cache" keeps the pages of a file that has not
    // changed across opens, so each handle reads each page once.
    void mount() {
        struct stat before {};
        ::stat(mount_point_.c_str(), &before);
        const pid_t parent = ::getpid();
        driver_ = ::fork();
        if (driver_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            quiet();
            ::execl(driver_path_.c_str(), driver_path_.c_str(), "-f", "-s", "-o",
                    "rw+,auto_cache,ac_attr_timeout=0", image_.c_str(), mount_point_.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (driver_ < 0) {
            why_not_ = "fork failed";
            return;
        }
        // Mounted once the mount point is on another device.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            struct stat now {};
            if (::stat(mount_point_.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
                mounted_ = true;
                return;
            }
            int status = 0;
            if (::waitpid(driver_, &status, WNOHANG) == driver_) {
                driver_ = -1;
                why_not_ = "fusefat could not mount";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why_not_ = "fusefat did not mount in time";
        stop();
    }

    // Unmounts and waits for the driver: asked to unmount first, then told
    // to end, then killed and the mount detached.
    void stop() {
        if (driver_ <= 0) {
            return;
        }
        if (mounted_) {
            run({fusermount_, "-u", mount_point_.string()});
        }
        const auto ended = [this](std::chrono::seconds wait) {
            const auto limit = std::chrono::steady_clock::now() + wait;
            int status = 0;
            while (::waitpid(driver_, &status, WNOHANG) != driver_) {
                if (std::chrono::steady_clock::now() >= limit) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        };
        if (!ended(std::chrono::seconds(10))) {
            ::kill(driver_, SIGTERM);
            if (!ended(std::chrono::seconds(10))) {
                ::kill(driver_, SIGKILL);
                ::waitpid(driver_, nullptr, 0);
                run({fusermount_, "-u", "-z", mount_point_.string()});
            }
        }
        driver_ = -1;
        mounted_ = false;
    }

    std::filesystem::path image_;
    std::filesystem::path mount_point_;
    std::string driver_path_;
    std::string fusermount_;
    pid_t driver_ = -1;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace pelorin::test_support
