#pragma once

#include <filesystem>
#include <string>

namespace pelorin {

// The per-user configuration folder of the program called `name`:
// $XDG_CONFIG_HOME/name when that is set and not empty, else
// $HOME/.config/name ("." standing in for an unset HOME). Creates nothing.
std::filesystem::path config_dir(const std::string& name);

inline constexpr const char* PROGRAM_FOLDER_NAME = "pelorin";
inline constexpr const char* SIBLING_FOLDER_NAME = "nodaria";

}  // namespace pelorin
