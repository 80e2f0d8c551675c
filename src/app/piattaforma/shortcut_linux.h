#pragma once

// The pieces of the Linux shortcut: the icon, a desktop entry in the
// applications folder and a trusted copy on the user's desktop.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/app/piattaforma/shortcut.h"
#include "src/base/result.h"

namespace pelorin {

inline constexpr const char* DESKTOP_ENTRY_NAME = "pelorin.desktop";
inline constexpr const char* ICON_FILE_NAME = "pelorin.png";
// How long a helper command may take before it is ended.
inline constexpr std::chrono::milliseconds COMMAND_TIME_LIMIT{4000};

// One argument of an Exec line, quoted and escaped for a desktop entry.
std::string desktop_exec_argument(const std::string& text);
// A string value of a desktop entry, escaped.
std::string desktop_string_value(const std::string& text);

// The nine lines of the entry. Fails when a path holds a control character,
// which no desktop entry line can carry.
Result<std::string> desktop_entry_text(const std::filesystem::path& program,
                                       const std::filesystem::path& icon);

// Runs `argv` (looked up on PATH, no shell) with no input, and returns the
// first line it printed (without the line end); none when it could not be
// started. A command still running after `limit` is ended.
std::optional<std::string> run_command_first_line(const std::vector<std::string>& argv,
                                                  std::chrono::milliseconds limit);

// The same two paths compared component by component ("/a//b/" is "/a/b").
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Makes the shortcut below `home` for `program`; returns the desktop copy's
// path as text. create_desktop_shortcut() does this for this program and
// home_dir().
Result<std::string> create_desktop_shortcut_for(const std::filesystem::path& home,
                                                const std::filesystem::path& program);

}  // namespace pelorin
