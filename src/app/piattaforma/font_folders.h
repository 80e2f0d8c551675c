#pragma once

// Where the installed fonts are, one form per system.

#include <filesystem>
#include <vector>

namespace pelorin {

// The folders the font discovery scans, in scan order. Linux: the two
// system folders, then .local/share/fonts and .fonts below home_dir().
// Windows: %WINDIR%\Fonts (C:\Windows\Fonts without a usable WINDIR), then
// the per-user %LOCALAPPDATA%\Microsoft\Windows\Fonts when LOCALAPPDATA is
// set; the home folder plays no part there.
std::vector<std::filesystem::path> font_folders();

}  // namespace pelorin
