#pragma once

// The user's preferences, kept in "impostazioni.txt" in the program's
// configuration folder: read once at start, written whole after every change.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelorin {

struct Settings {
    std::optional<std::filesystem::path> ultima_cartella;
    std::optional<std::filesystem::path> cartella_salva;
    bool scuro = false;
    bool mostra_logo = true;
    float dpi = 254.0f;  // 10 to 2400
    std::string formato = "png";
    uint8_t qualita = 90;  // 1 to 100
    bool collegamento_fatto = false;
    std::string carattere;
    bool anteprime = true;
    float zoom_testo = 1.0f;  // 0.8 to 1.6
    // Not in the file: it is there but could not be read (a passing fault of
    // the disk or network), so this run, on the defaults, leaves it alone.
    bool file_unread = false;

    bool operator==(const Settings&) const = default;
};

inline constexpr const char* SETTINGS_FILE_NAME = "impostazioni.txt";

// The eleven lines as they are written.
std::string settings_text(const Settings& settings);
// Reads the file's text; anything it cannot use gives the default.
Settings parse_settings_text(const std::string& text);

// The file inside `folder`; a missing or unreadable file gives the defaults.
Settings load_settings_from(const std::filesystem::path& folder);
// Writes through a new temporary file and a rename; failures are not reported.
void save_settings_to(const std::filesystem::path& folder, const Settings& settings);

// The same for the program's own folder (program_config_dir()).
Settings load_settings();
void save_settings(const Settings& settings);

}  // namespace pelorin
