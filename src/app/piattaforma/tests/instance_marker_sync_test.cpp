// The instance marker is rewritten every second on the main thread. A flush
// to disk waits for whatever else the system is writing (seconds, beside a
// large copy) and the marker is worth nothing after a power cut, so it is
// never flushed. This program's own fsync, fdatasync and rename take the
// place of the C library's, note each call and pass it on.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src/app/piattaforma/handoff.h"
#include "src/base/tests/scratch.h"

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    calls().push_back("fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    using Fn = int (*)(int);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fdatasync"));
    calls().push_back("fdatasync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using Fn = int (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "rename"));
    calls().push_back(std::string("rename ") + to);
    return real(from, to);
}

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

TEST(InstanceMarkerSync, TheMarkerIsRenamedIntoPlaceWithoutAFlush) {
    fs::path dir = made_folder("marker");
    write_instance_marker(dir);  // the first write makes the file
    calls().clear();
    write_instance_marker(dir);
    EXPECT_EQ(calls(), std::vector<std::string>{"rename " + (dir / "aperto.txt").native()});
    std::string mine = "pid=" + std::to_string(::getpid()) + "\n";
    EXPECT_NE(read_file(dir / "aperto.txt").find(mine), std::string::npos);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"aperto.txt"});
}

}  // namespace
}  // namespace pelorin
