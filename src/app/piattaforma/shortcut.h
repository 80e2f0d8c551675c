#pragma once

// The program's own path and its shortcut on the user's desktop, one form
// per system: on Linux a desktop entry with an icon file, on Windows a
// ".lnk" file written by a PowerShell script.

#include <filesystem>
#include <string>

#include "src/base/result.h"

namespace pelorin {

// The running program's file, canonical when that can be had, or
// "Programma non trovato: {}" with the system's reason.
Result<std::filesystem::path> current_exe_path();
// Its text, or empty when unknown.
std::string program_location_text();

// Makes the shortcut to this program; returns the path of the one on the
// desktop as text, or an Italian error text.
Result<std::string> create_desktop_shortcut();

// Whether the first start may make the shortcut on its own: on Linux only
// with a HOME to put the files in; on Windows the system knows the desktop.
bool shortcut_place_known();

}  // namespace pelorin
