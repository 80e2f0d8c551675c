#pragma once

// The per-user folders: home and the configuration folders of this program
// and of its sibling. One form per system, chosen at build time.

#include <filesystem>
#include <string>

namespace pelorin {

inline constexpr const char* PROGRAM_WINDOWS_NAME = "Pelorin";
inline constexpr const char* PROGRAM_FOLDER_NAME = "pelorin";
inline constexpr const char* SIBLING_WINDOWS_NAME = "Nodaria";
inline constexpr const char* SIBLING_FOLDER_NAME = "nodaria";

// The user's home folder. Linux: $HOME when it is valid text, else ".".
// Windows: %USERPROFILE%, else %HOME%, else ".". Never fails.
std::filesystem::path home_dir();

// The configuration folder of a program known as `windows_name` on Windows
// and `other_name` elsewhere. Windows first takes %APPDATA%\windows_name
// (an empty APPDATA gives the relative folder). Then, on both:
// $XDG_CONFIG_HOME/other_name when that is not empty, else
// home_dir()/.config/other_name. Creates nothing.
std::filesystem::path config_dir(const std::string& windows_name, const std::string& other_name);

// This program's own configuration folder.
std::filesystem::path program_config_dir();

}  // namespace pelorin
