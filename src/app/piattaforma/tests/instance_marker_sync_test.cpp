// The instance marker is rewritten every second on the main thread. A flush
// to disk waits for whatever else the system is writing (seconds, beside a
// large copy) and the marker is worth nothing after a power cut, so it is
// never flushed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src/app/piattaforma/handoff.h"
#include "src/base/tests/scratch.h"
#include "src/base/tests/watched_calls.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
using watched::calls;

const auto* const scratch = register_scratch(false);

TEST(InstanceMarkerSync, TheMarkerIsRenamedIntoPlaceWithoutAFlush) {
    fs::path dir = made_folder("marker");
    write_instance_marker(dir);  // the first write makes the file
    calls().clear();
    write_instance_marker(dir);
    ASSERT_EQ(calls().size(), 1u) << ::testing::PrintToString(calls());
    const std::string to = " " + (dir / "aperto.txt").native();
    EXPECT_EQ(calls()[0].rfind("rename ", 0), 0u) << calls()[0];
    EXPECT_TRUE(calls()[0].ends_with(to)) << calls()[0];
    std::string mine = "pid=" + std::to_string(::getpid()) + "\n";
    EXPECT_NE(read_file(dir / "aperto.txt").find(mine), std::string::npos);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"aperto.txt"});
}

}  // namespace
}  // namespace pelorin
