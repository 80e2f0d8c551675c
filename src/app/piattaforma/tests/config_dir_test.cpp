/*
 * Checks where the program looks for home and configuration folders from HOME and XDG_CONFIG_HOME.
 * Windows variables set alongside must change nothing. Each ScopedEnv sets a variable, or unsets
 * it for nullptr, for its scope.
 */
#include "src/app/piattaforma/config_dir.h"

#include <gtest/gtest.h>

#include "src/base/tests/scoped_env.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

using test_support::ScopedEnv;

TEST(LinuxHomeDir, HomeWhenValidTextElseWorkingFolder) {
    struct Case {
        const char* home;
        fs::path want;
    } cases[] = {{"/home/u", "/home/u"}, {"", ""}, {nullptr, "."}, {"/home/\xff", "."}};
    for (const Case& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", "/altrove");  // a Windows variable: no part here
        EXPECT_EQ(home_dir(), c.want);
    }
}

TEST(LinuxConfigDir, WindowsNameAndAppDataPlayNoPart) {
    ScopedEnv app_data("APPDATA", "/roaming");
    ScopedEnv home("HOME", "/home/u");
    {
        // Unset, so ~/.config is used. Only config_dir's second, lower-case name reaches the path.
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(program_config_dir(), fs::path("/home/u/.config/pelorin"));
        EXPECT_EQ(config_dir("Nodaria", "nodaria"), fs::path("/home/u/.config/nodaria"));
    }
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(program_config_dir(), fs::path("/cfg/pelorin"));
}

}  // namespace
}  // namespace pelorin
