#include "src/app/piattaforma/system_locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "src/base/tests/scratch.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

const auto* const scratch = register_scratch(false);

void clear_locale_environment() {
    for (const char* name : {"LC_ALL", "LANG", "LANGUAGE", "LC_CTYPE", "LC_MESSAGES", "LOCPATH"}) {
        unsetenv(name);
    }
}

// The language of the system's messages follows the environment, the
// character set stays UTF-8 and numbers stay in the C form.
TEST(SystemLocale, MessagesFollowTheEnvironment) {
    clear_locale_environment();
    setenv("LC_MESSAGES", "C.UTF-8", 1);
    take_system_locale();
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::setlocale(LC_ALL, "C");
}

// On an Italian system a full disk reads in Italian. The Italian locale is
// built for the test when the system has its sources.
TEST(SystemLocale, SystemErrorTextsInItalianOnAnItalianSystem) {
    fs::path locales = made_folder("locales");
    std::string build =
        "localedef -i it_IT -f UTF-8 " + (locales / "it_IT.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0 ||
        !fs::exists("/usr/share/locale/it/LC_MESSAGES/libc.mo")) {
        GTEST_SKIP() << "no Italian locale sources or messages";
    }
    clear_locale_environment();
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LANG", "it_IT.UTF-8", 1);
    take_system_locale();
    std::string text = std::strerror(ENOSPC);
    std::string code_text = std::error_code(ENOSPC, std::generic_category()).message();
    std::setlocale(LC_ALL, "C");
    clear_locale_environment();
    EXPECT_NE(text, "No space left on device");
    EXPECT_NE(text.find("pazio"), std::string::npos) << text;
    EXPECT_EQ(code_text, text);
}

}  // namespace
}  // namespace pelorin
