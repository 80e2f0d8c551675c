#include "src/app/piattaforma/config_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Sets or removes environment variables for the scope.
class Env {
public:
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
        }
    }
    void set(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LinuxHomeDir, HomeWhenValidTextElseWorkingFolder) {
    struct Case {
        const char* home;
        fs::path want;
    } cases[] = {{"/home/u", "/home/u"}, {"", ""}, {nullptr, "."}, {"/home/\xff", "."}};
    for (const Case& c : cases) {
        Env env;
        env.set("HOME", c.home);
        env.set("USERPROFILE", "/altrove");  // a Windows variable: no part here
        EXPECT_EQ(home_dir(), c.want);
    }
}

TEST(LinuxConfigDir, WindowsNameAndAppDataPlayNoPart) {
    Env env;
    env.set("APPDATA", "/roaming");
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", "/home/u");
    EXPECT_EQ(program_config_dir(), fs::path("/home/u/.config/pelorin"));
    EXPECT_EQ(config_dir("Nodaria", "nodaria"), fs::path("/home/u/.config/nodaria"));
    env.set("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(program_config_dir(), fs::path("/cfg/pelorin"));
}

}  // namespace
}  // namespace pelorin
