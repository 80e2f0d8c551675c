/*
 * Checks command-line parsing: a version flag anywhere wins, and the last plain argument is the
 * image to open. Also checks the SDL video driver list, which adds Wayland only for a runtime
 * folder that exists.
 */
#include "src/app/piattaforma/command_line.h"

#include <gtest/gtest.h>

#include "src/app/piattaforma/video_drivers.h"

namespace pelorin {
namespace {

TEST(CommandLine, VersionWinsWhereverItStands) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--versione", "a.png"}, {"a.png", "--version"}}) {
        CommandLine cl = parse_command_line(args);
        EXPECT_TRUE(cl.version_asked);
    }
    EXPECT_EQ(version_answer(), "Pelorin 1.1");
    // Matching is case-sensitive.
    EXPECT_FALSE(parse_command_line({"--VERSION"}).version_asked);
}

TEST(CommandLine, LastPlainArgumentIsTheImage) {
    // Unknown double-dash options are skipped. "-b.png", with a single dash, counts as a plain
    // argument and wins as the last. "--da-nodaria" sets from_sibling.
    CommandLine cl = parse_command_line({"a.png", "--strano", "-b.png", "--da-nodaria"});
    EXPECT_FALSE(cl.version_asked);
    EXPECT_TRUE(cl.start.from_sibling);
    EXPECT_EQ(cl.start.image_path, "-b.png");

    // An empty argument still counts and replaces a.png.
    EXPECT_EQ(parse_command_line({"a.png", ""}).start.image_path, "");
    // "--" alone names no image.
    EXPECT_FALSE(parse_command_line({"--"}).start.image_path.has_value());
    EXPECT_EQ(parse_command_line({"-"}).start.image_path, "-");
}

TEST(VideoDrivers, WaylandOnlyWithARuntimeFolder) {
    // Null, empty, relative or missing folders all keep X11 only.
    EXPECT_EQ(video_drivers(nullptr), "x11");
    EXPECT_EQ(video_drivers(""), "x11");
    EXPECT_EQ(video_drivers("relativa"), "x11");
    EXPECT_EQ(video_drivers("/non/esiste/proprio"), "x11");
    EXPECT_EQ(video_drivers("/tmp"), "x11,wayland");
}

}  // namespace
}  // namespace pelorin
