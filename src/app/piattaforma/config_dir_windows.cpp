#include "src/app/piattaforma/config_dir.h"

#include "src/app/piattaforma/environment.h"
#include "src/app/piattaforma/wide_text_windows.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {
// Paths are built from the UTF-16 form, never from narrow text, which the
// library would read in the local code page.
fs::path path_of(const std::string& text) {
    return fs::path(widen(text));
}
}  // namespace

fs::path home_dir() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        if (auto value = environment_text(name)) {
            return path_of(*value);
        }
    }
    return L".";
}

fs::path config_dir(const std::string& windows_name, const std::string& other_name) {
    if (auto appdata = environment_text("APPDATA")) {
        return path_of(*appdata) / path_of(windows_name);
    }
    if (auto xdg = environment_text("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return path_of(*xdg) / path_of(other_name);
    }
    return home_dir() / L".config" / path_of(other_name);
}

fs::path program_config_dir() {
    return config_dir(PROGRAM_WINDOWS_NAME, PROGRAM_FOLDER_NAME);
}

}  // namespace pelorin
