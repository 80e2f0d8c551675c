/*
 * Tests on Windows how environment values are read as UTF-8 and how the configuration and home
 * folders are chosen from them. Each test sets or removes the variables it reads through a
 * WideEnv. UNSET removes a variable, and UNPAIRED stores a value with an unpaired surrogate.
 */
#include <gtest/gtest.h>

#include "src/app/piattaforma/config_dir.h"
#include "src/app/piattaforma/environment.h"
#include "src/app/piattaforma/tests/windows/wide_env.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test_support::UNPAIRED;
using test_support::WideEnv;

using Value = std::optional<std::wstring>;
const Value UNSET = std::nullopt;

// An empty value is present and reads as "". An unset value and one with an unpaired surrogate
// both read as nullopt. Valid text becomes UTF-8: ò (U+00F2) takes two bytes, and U+1F600, stored
// as a surrogate pair, takes four.
TEST(WindowsEnvironment, EmptyIsPresentUnsetAndUnpairedSurrogatesAreNot) {
    WideEnv env;
    env.set(L"PELORIN_PROVA", L"");
    EXPECT_EQ(environment_text("PELORIN_PROVA"), "");
    env.set(L"PELORIN_PROVA", UNSET);
    EXPECT_EQ(environment_text("PELORIN_PROVA"), std::nullopt);
    env.set(L"PELORIN_PROVA", UNPAIRED);
    EXPECT_EQ(environment_text("PELORIN_PROVA"), std::nullopt);
    env.set(L"PELORIN_PROVA", L"Niccol\u00f2 \U0001F600");
    EXPECT_EQ(environment_text("PELORIN_PROVA"), "Niccol\xc3\xb2 \xf0\x9f\x98\x80");
    const std::wstring longer(1000, L'x');  // beyond the first buffer
    env.set(L"PELORIN_PROVA", longer);
    EXPECT_EQ(environment_text("PELORIN_PROVA"), std::string(1000, 'x'));
}

// APPDATA plus the first name comes first, then XDG_CONFIG_HOME plus the second. Next come
// USERPROFILE, then HOME, each followed by .config and the second name, and last .\.config. An
// empty APPDATA is still taken, giving the relative Pelorin, while an empty XDG_CONFIG_HOME is
// passed over. program_config_dir() must equal config_dir("Pelorin", "pelorin").
TEST(WindowsConfigDir, AppDataThenXdgThenHome) {
    struct Case {
        Value appdata, xdg, userprofile, home;
        std::wstring program, sibling;
    } cases[] = {
        {L"C:\\Users\\utente\\AppData\\Roaming", L"C:\\xdg", L"C:\\Users\\utente", UNSET,
         L"C:\\Users\\utente\\AppData\\Roaming\\Pelorin",
         L"C:\\Users\\utente\\AppData\\Roaming\\Nodaria"},
        {L"", L"C:\\xdg", UNSET, UNSET, L"Pelorin", L"Nodaria"},  // empty: relative
        {UNSET, L"", L"C:\\Users\\utente", L"C:\\casa", L"C:\\Users\\utente\\.config\\pelorin",
         L"C:\\Users\\utente\\.config\\nodaria"},
        {UNSET, L"D:\\cfg", L"C:\\Users\\utente", UNSET, L"D:\\cfg\\pelorin", L"D:\\cfg\\nodaria"},
        {UNSET, UNSET, UNSET, L"C:\\casa", L"C:\\casa\\.config\\pelorin",
         L"C:\\casa\\.config\\nodaria"},
        {UNSET, UNSET, UNSET, UNSET, L".\\.config\\pelorin", L".\\.config\\nodaria"},
        // Values that are no valid text count as unset.
        {UNPAIRED, UNSET, L"C:\\Users\\utente", UNSET, L"C:\\Users\\utente\\.config\\pelorin",
         L"C:\\Users\\utente\\.config\\nodaria"},
        {UNSET, UNPAIRED, UNSET, L"C:\\casa", L"C:\\casa\\.config\\pelorin",
         L"C:\\casa\\.config\\nodaria"},
        {UNSET, UNSET, UNPAIRED, L"C:\\casa", L"C:\\casa\\.config\\pelorin",
         L"C:\\casa\\.config\\nodaria"},
        {UNSET, UNSET, UNPAIRED, UNPAIRED, L".\\.config\\pelorin", L".\\.config\\nodaria"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every case sets or removes all four variables, so nothing from the test machine's
        // environment decides the result.
        WideEnv env;
        env.set(L"APPDATA", c.appdata);
        env.set(L"XDG_CONFIG_HOME", c.xdg);
        env.set(L"USERPROFILE", c.userprofile);
        env.set(L"HOME", c.home);
        EXPECT_EQ(program_config_dir().native(), c.program) << "case " << n;
        EXPECT_EQ(config_dir("Pelorin", "pelorin").native(), c.program) << "case " << n;
        EXPECT_EQ(config_dir("Nodaria", "nodaria").native(), c.sibling) << "case " << n;
        ++n;
    }
}

// The settings file sits directly in the Pelorin subfolder of APPDATA.
TEST(WindowsConfigDir, SettingsFileUnderAppData) {
    WideEnv env;
    env.set(L"APPDATA", L"C:\\Users\\utente\\AppData\\Roaming");
    EXPECT_EQ((program_config_dir() / L"impostazioni.txt").native(),
              L"C:\\Users\\utente\\AppData\\Roaming\\Pelorin\\impostazioni.txt");
}

// USERPROFILE wins over HOME even when empty, giving an empty path. A value that is not valid text
// is passed over. With neither usable, the result is the working folder ".".
TEST(WindowsHomeDir, UserProfileThenHomeThenWorkingFolder) {
    struct Case {
        Value userprofile, home;
        std::wstring want;
    } cases[] = {
        {L"C:\\Users\\utente", L"C:\\casa", L"C:\\Users\\utente"},
        {L"", L"C:\\casa", L""},  // empty is accepted
        {UNSET, L"C:\\casa", L"C:\\casa"},
        {UNPAIRED, L"C:\\casa", L"C:\\casa"},
        {UNSET, L"", L""},
        {UNSET, UNSET, L"."},
        {UNSET, UNPAIRED, L"."},
    };
    for (const Case& c : cases) {
        WideEnv env;
        env.set(L"USERPROFILE", c.userprofile);
        env.set(L"HOME", c.home);
        EXPECT_EQ(home_dir().native(), c.want);
    }
}

}  // namespace
}  // namespace pelorin
