#pragma once

// The pieces of the Windows shortcut: a PowerShell script run hidden that
// asks the WScript.Shell object for a ".lnk" file on the desktop.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/piattaforma/shortcut.h"
#include "src/base/result.h"

namespace pelorin {

// How long PowerShell may take before it is ended: it is waited for on the
// main thread.
inline constexpr std::chrono::milliseconds SHORTCUT_TIME_LIMIT{20000};
// Output kept from a child per stream; more is read and dropped.
inline constexpr size_t CHILD_OUTPUT_LIMIT = size_t{1} << 20;

// A path without its extended-length prefix: "\\?\UNC\server\share\x"
// becomes "\\server\share\x" and "\\?\C:\x" becomes "C:\x".
std::wstring strip_extended_prefix(std::wstring_view path);

// Text to stand inside a PowerShell single-quoted string. PowerShell ends
// such a string at the ASCII quote and at the typographic ones U+2018 to
// U+201B alike; each is doubled, which reads back as one.
std::wstring powershell_quoted(std::wstring_view text);

// The script that makes the shortcut to `program` on the desktop and prints
// its path; it stops at the first error, so a failed Save() gives a
// non-zero exit code.
std::wstring shortcut_script(const std::filesystem::path& program);

// PowerShell under the system folder, never one found in the current
// folder or on PATH.
std::filesystem::path powershell_path();

// One argument of a command line, quoted so that the usual parsing of the
// C runtime and of CommandLineToArgvW gives it back unchanged.
std::wstring command_line_argument(std::wstring_view argument);

struct ChildOutcome {
    unsigned long exit_code = 0;
    std::string out;  // raw bytes, at most CHILD_OUTPUT_LIMIT
    std::string err;
};

// Runs `program` (by its full path) with `arguments`, no window and no input,
// reading both its outputs while it runs. Fails with the system's reason
// when it cannot start, or when it is still running after `limit` (it is
// then ended, with whatever it started).
Result<ChildOutcome> run_hidden(const std::filesystem::path& program,
                                const std::vector<std::wstring>& arguments,
                                std::chrono::milliseconds limit);

// create_desktop_shortcut with a given PowerShell, program and time limit.
Result<std::string> create_desktop_shortcut_with(const std::filesystem::path& powershell,
                                                 const std::filesystem::path& program,
                                                 std::chrono::milliseconds limit);

}  // namespace pelorin
