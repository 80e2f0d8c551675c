/*
 * Tests the Windows helpers behind the desktop shortcut. It checks how the running program's path
 * is found and how the extended-length prefix is removed from it. It checks how the PowerShell
 * script is built and quoted, and how a hidden child is run and reported. Most child tests start
 * `fake_powershell.exe` from the test folder. A scoped `PELORIN_FINTO_MODO` value picks how that
 * fake behaves: echo its arguments, succeed, fail, stay silent, flood both streams, or hang.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "src/app/piattaforma/shortcut_windows.h"
#include "src/app/piattaforma/tests/windows/wide_env.h"
#include "src/base/text_utf8.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::WideEnv;

// Every failure message of `create_desktop_shortcut_with` starts with this text, and the child's
// or the system's reason follows it.
const char* const FAILED = "Impossibile creare il collegamento: ";

// The running test executable's full path. `n` is the number of characters copied, so the wide
// string ends where the path ends.
fs::path module_path() {
    wchar_t buffer[4096];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    return fs::path(std::wstring(buffer, n));
}

fs::path fake_powershell() {
    return module_path().parent_path() / L"fake_powershell.exe";
}

// If `text` is shorter than `prefix`, `compare` sees the whole of `text`, finds it differs, and
// returns false.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// `\\?\UNC\` becomes `\\` and a bare `\\?\` is dropped. `\\?` with no final backslash and the
// device prefix `\\.\` stay as they are, as does any path without a prefix.
TEST(WindowsProgramPath, ExtendedLengthPrefixIsStripped) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"\\\\?\\UNC\\server\\share\\Pelorin.exe", L"\\\\server\\share\\Pelorin.exe"},
        {L"\\\\?\\C:\\Pelorin\\Pelorin.exe", L"C:\\Pelorin\\Pelorin.exe"},
        {L"C:\\Pelorin\\Pelorin.exe", L"C:\\Pelorin\\Pelorin.exe"},
        {L"\\\\server\\share\\Pelorin.exe", L"\\\\server\\share\\Pelorin.exe"},
        {L"\\\\?\\UNC\\", L"\\\\"},
        {L"\\\\?\\", L""},
        {L"\\\\?", L"\\\\?"},
        {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strip_extended_prefix(c.in), c.out);
    }
}

TEST(WindowsProgramPath, TheRunningProgramWithoutPrefix) {
    Result<fs::path> exe = current_exe_path();
    ASSERT_TRUE(exe) << exe.error();
    const std::wstring text = exe.value().native();
    // The first four characters are exactly what an extended-length prefix would occupy.
    EXPECT_NE(text.substr(0, 4), L"\\\\?\\");
    EXPECT_TRUE(exe.value().is_absolute());
    EXPECT_EQ(exe.value().filename(), module_path().filename());
    // `equivalent` compares the files themselves, so a path spelled differently from the module
    // path still passes.
    EXPECT_TRUE(fs::equivalent(exe.value(), module_path()));
    EXPECT_EQ(program_location_text(), lossy_path_text(exe.value()));
}

TEST(WindowsShortcutScript, PathsStandQuotedWithEveryQuoteDoubled) {
    // The apostrophe in the folder name must come out doubled in all three quoted fields. The
    // working folder is the program's parent, and the icon takes index 0 of the executable.
    const std::wstring script = shortcut_script(L"C:\\Programmi\\l'archivio\\Pelorin.exe");
    EXPECT_EQ(script,
              L"$ErrorActionPreference='Stop'; "
              L"try { [Console]::OutputEncoding=[Text.Encoding]::UTF8 } catch {}; "
              L"$d=[Environment]::GetFolderPath('Desktop'); "
              L"$s=(New-Object -ComObject WScript.Shell).CreateShortcut((Join-Path $d "
              L"'Pelorin.lnk')); "
              L"$s.TargetPath='C:\\Programmi\\l''archivio\\Pelorin.exe'; "
              L"$s.WorkingDirectory='C:\\Programmi\\l''archivio'; "
              L"$s.IconLocation='C:\\Programmi\\l''archivio\\Pelorin.exe,0'; "
              L"$s.Description='Pelorin - Quorvane'; $s.Save(); "
              L"Write-Output (Join-Path $d 'Pelorin.lnk')");
    // Each quote PowerShell ends a single-quoted string at is doubled.
    for (wchar_t q : {L'\'', wchar_t(0x2018), wchar_t(0x2019), wchar_t(0x201A), wchar_t(0x201B)}) {
        // A quote followed by a command: without doubling, the quote would end the literal and
        // `Remove-Item` would run as code.
        const std::wstring folder = std::wstring(L"C:\\a") + q + L"; Remove-Item x; " + q + L"b";
        const std::wstring quoted =
            std::wstring(L"C:\\a") + q + q + L"; Remove-Item x; " + q + q + L"b";
        EXPECT_EQ(powershell_quoted(folder), quoted);
        const std::wstring s = shortcut_script(fs::path(folder) / L"Pelorin.exe");
        EXPECT_NE(s.find(L"$s.TargetPath='" + quoted + L"\\Pelorin.exe'; "), std::wstring::npos);
        EXPECT_NE(s.find(L"$s.WorkingDirectory='" + quoted + L"'; "), std::wstring::npos);
    }
    // Inside single-quoted strings, double quotes, backtick and dollar are literal, so they pass
    // through unchanged.
    EXPECT_EQ(powershell_quoted(L"\u201C\u201D\"`$"), L"\u201C\u201D\"`$");  // not quotes there
    // A program path without a folder gives an empty working folder.
    EXPECT_NE(shortcut_script(L"Pelorin.exe").find(L"$s.WorkingDirectory=''; "),
              std::wstring::npos);
}

TEST(WindowsShortcut, PowerShellFromTheSystemFolder) {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // The expected path is built from the system directory that `GetSystemDirectoryW` reports,
    // using the `n` characters it wrote.
    EXPECT_EQ(powershell_path(),
              fs::path(std::wstring(system, n)) / L"WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(WindowsShortcut, ArgumentsReachTheChildUnchanged) {
    WideEnv env;
    env.set(L"PELORIN_FINTO_MODO", L"argomenti");
    // Empty, spaced, quoted, backslash-ending and backslash-before-quote arguments, a character
    // outside the BMP, and a whole script. The "argomenti" fake prints each one on its own line,
    // so any loss in building the command line shows in the output.
    const std::vector<std::wstring> args = {
        L"-Command",
        L"",
        L"a b",
        L"dice \"ciao\"",
        L"fine\\",
        L"C:\\x y\\",
        L"\\\\\"",
        L"l\u2019archivio \U0001F600",
        shortcut_script(L"C:\\Programmi\\l'a\u201Bb\\Pelorin.exe")};
    Result<ChildOutcome> run = run_hidden(fake_powershell(), args, 20s);
    ASSERT_TRUE(run) << run.error();
    std::string want;
    for (const std::wstring& a : args) {
        want += narrow_lossy(a) + "\n";
    }
    EXPECT_EQ(run.value().out, want);
    EXPECT_EQ(run.value().exit_code, 0u);
}

// "riuscito" prints the shortcut path, which becomes the value. "errore" writes an error, which
// becomes the message. "muto" prints nothing and exits with 7, so the message reports that code.
TEST(WindowsShortcut, OutcomesOfTheChild) {
    struct Case {
        const wchar_t* mode;
        bool ok;
        std::string text;
    } cases[] = {
        {L"riuscito", true, "C:\\Users\\utente\\Desktop\\Pelorin.lnk"},
        // Error output decoded as UTF-8 (invalid bytes replaced) and trimmed.
        {L"errore", false,
         std::string(FAILED) + "Eccezione: accesso negato a \xc3\xa8 \xef\xbf\xbd"},
        {L"muto", false, std::string(FAILED) + "PowerShell è terminato con il codice 7"},
    };
    for (const Case& c : cases) {
        WideEnv env;
        env.set(L"PELORIN_FINTO_MODO", c.mode);
        Result<std::string> r =
            create_desktop_shortcut_with(fake_powershell(), L"C:\\Pelorin\\Pelorin.exe", 20s);
        ASSERT_EQ(bool(r), c.ok) << (r ? r.value() : r.error());
        EXPECT_EQ(r ? r.value() : r.error(), c.text);
    }
}

TEST(WindowsShortcut, ChildThatCannotStart) {
    // The folder "nessuno" does not exist, so the child cannot start and the system's own reason
    // must follow the prefix.
    const fs::path missing = module_path().parent_path() / L"nessuno" / L"powershell.exe";
    Result<std::string> r = create_desktop_shortcut_with(missing, L"C:\\Pelorin\\Pelorin.exe", 20s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(starts_with(r.error(), FAILED)) << r.error();
    EXPECT_GT(r.error().size(), std::string(FAILED).size()) << "the system's reason";
}

TEST(WindowsShortcut, ChattyChildIsReadOnBothStreams) {
    WideEnv env;
    env.set(L"PELORIN_FINTO_MODO", L"chiacchiera");
    Result<ChildOutcome> run = run_hidden(fake_powershell(), {}, 20s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run.value().exit_code, 2u);
    // 300 KiB on each stream is far more than an unread pipe buffers. If one stream were left
    // unread while the other was drained, the child would block and the call would not return.
    EXPECT_EQ(run.value().out, std::string(300 * 1024, 'x'));
    EXPECT_EQ(run.value().err, std::string(300 * 1024, 'x') + "FINE");
}

TEST(WindowsShortcut, HangingChildIsEndedAtTheTimeLimit) {
    WideEnv env;
    env.set(L"PELORIN_FINTO_MODO", L"appeso");
    const auto start = std::chrono::steady_clock::now();
    Result<std::string> r =
        create_desktop_shortcut_with(fake_powershell(), L"C:\\Pelorin\\Pelorin.exe", 1500ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    // The message gives the limit in whole seconds: 1500 ms is reported as 2.
    EXPECT_EQ(r.error(), std::string(FAILED) + "nessuna risposta entro 2 secondi");
    EXPECT_GE(took, 1500ms);
    // An upper bound well under any wait for the hanging child shows it was ended at the limit
    // rather than awaited.
    EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace pelorin
