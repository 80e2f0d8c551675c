/*
 * Picks the configuration folder for `name`: under XDG_CONFIG_HOME when it is set, valid UTF-8 and
 * non-empty, else under HOME/.config, and under ./.config when HOME is missing or not valid UTF-8.
 */
#include "src/app/piattaforma/config_dir.h"

#include <cstdlib>
#include <optional>

#include "src/base/text_utf8.h"

namespace pelorin {

namespace {
std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}
}  // namespace

std::filesystem::path config_dir(const std::string& name) {
    if (auto xdg = unicode_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return std::filesystem::path(*xdg) / name;
    }
    std::filesystem::path home = ".";
    if (auto h = unicode_env("HOME")) {
        home = *h;
    }
    return home / ".config" / name;
}

}  // namespace pelorin
