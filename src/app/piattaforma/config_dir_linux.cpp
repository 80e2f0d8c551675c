/*
 * Linux form of the per-user folders: home comes from the environment, and every configuration
 * folder is built on XDG_CONFIG_HOME or on home_dir().
 */
#include "src/app/piattaforma/config_dir.h"

#include "src/app/piattaforma/environment.h"

namespace pelorin {

std::filesystem::path home_dir() {
    if (auto home = environment_text("HOME")) {
        return *home;
    }
    return ".";
}

// The Windows name goes unused here; only the folder name is joined.
std::filesystem::path config_dir(const std::string&, const std::string& other_name) {
    if (auto xdg = environment_text("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return std::filesystem::path(*xdg) / other_name;
    }
    return home_dir() / ".config" / other_name;
}

std::filesystem::path program_config_dir() {
    return config_dir(PROGRAM_WINDOWS_NAME, PROGRAM_FOLDER_NAME);
}

}  // namespace pelorin
