/*
 * Stores the program's settings as UTF-8 text, one "key=value" line per field, in a file inside a
 * config folder. Loading reads the file with read_small_file, splits it into lines and hands each
 * key and value to apply_line, which parses, clamps or falls back to the default for that field.
 * Saving turns the settings back into the same line format with settings_text and writes the file
 * whole. When the file exists but cannot be read, the loaded settings carry file_unread, and
 * saving then skips the write so the user's file is not replaced by defaults.
 */
#include "src/app/piattaforma/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "src/app/piattaforma/config_dir.h"
#include "src/base/path_text.h"
#include "src/base/text_utf8.h"
#include "src/formati/formati.h"
#include "src/scrittura/new_folders.h"
#include "src/scrittura/small_file.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// Default-constructed settings, used for fallback values when reading or writing formato, dpi and
// zoom_testo.
const Settings DEFAULTS{};

// Shortest text that reads back to the same float, never with an exponent.
std::string number_text(float value, float fallback) {
    if (!std::isfinite(value)) {
        value = fallback;
    }
    char buf[64];
    // Fixed notation with no precision gives the shortest round-trip form, e.g. 254.0f gives "254"
    // and 1.25f gives "1.25".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        // Retries once with the fallback in place of the value that could not be written.
        return number_text(fallback, fallback);
    }
    return std::string(buf, end);
}

// A value that would break the line structure is left out.
std::string path_text(const std::optional<fs::path>& path) {
    if (!path) {
        return {};
    }
    std::string text = lossy_path_text(*path);
    // A newline inside the path would split it into two lines and corrupt the file, so such a path
    // is written as empty.
    return has_control_character(text) ? std::string() : text;
}

std::string without_controls(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast stops bytes of 0x80 and above from reading as negative, so UTF-8 sequences are
        // kept and only ASCII controls are dropped.
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out += c;
        }
    }
    return out;
}

bool is_format_choice(const std::string& extension) {
    for (const FormatChoice& choice : FORMAT_CHOICES) {
        // The comparison is exact; apply_line lowercases the value before calling this.
        if (extension == choice.extension) {
            return true;
        }
    }
    return false;
}

bool parse_flag(const std::string& value) {
    // Any other text, including an empty value, reads as false.
    return value == "1" || value == "si" || value == "sì" || value == "true";
}

// A decimal number with optional sign, point and exponent; "," counts as
// ".". Infinities and not-a-number are refused: they are not settings.
std::optional<float> parse_decimal(std::string value) {
    // "2,5" becomes "2.5".
    std::replace(value.begin(), value.end(), ',', '.');
    const char* first = value.data();
    const char* last = value.data() + value.size();
    // from_chars does not accept a leading '+', so one is skipped here; "++1" and "+-1" are
    // refused.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) {
            return std::nullopt;
        }
    }
    if (first == last) {
        return std::nullopt;
    }
    float f = 0.0f;
    auto [end, ec] = std::from_chars(first, last, f, std::chars_format::general);
    // For example "1e39" overflows a float but reads as a double, and is clamped to 3e38.
    if (ec == std::errc::result_out_of_range) {
        // Beyond a float but maybe within a double: clamping decides.
        double d = 0.0;
        auto [dend, dec] = std::from_chars(first, last, d, std::chars_format::general);
        if (dec != std::errc() || dend != last || !std::isfinite(d)) {
            return std::nullopt;
        }
        return static_cast<float>(std::clamp(d, -3.0e38, 3.0e38));
    }
    // A trailing remainder such as "2.5x" leaves end short of last and is refused.
    if (ec != std::errc() || end != last || !std::isfinite(f)) {
        return std::nullopt;
    }
    return f;
}

std::optional<uint8_t> parse_quality(const std::string& value) {
    size_t i = 0;
    if (i < value.size() && value[i] == '+') {
        ++i;
    }
    if (i == value.size()) {
        return std::nullopt;
    }
    unsigned n = 0;
    for (; i < value.size(); ++i) {
        char c = value[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps n from overflowing; "256" is refused while "007" gives
        // 7.
        if (n > 255) {
            return std::nullopt;
        }
    }
    return static_cast<uint8_t>(n);
}

void apply_line(Settings& s, const std::string& key, const std::string& value) {
    // Unknown keys are ignored. An empty path value keeps whatever an earlier line or the default
    // set.
    if (key == "ultima_cartella") {
        if (!value.empty()) {
            s.ultima_cartella = path_from_text(value);
        }
    } else if (key == "cartella_salva") {
        if (!value.empty()) {
            s.cartella_salva = path_from_text(value);
        }
    } else if (key == "formato") {
        if (!value.empty()) {
            std::string lower = ascii_lower(value);
            s.formato = is_format_choice(lower) ? lower : DEFAULTS.formato;
        }
    } else if (key == "carattere") {
        s.carattere = value;
    } else if (key == "scuro") {
        s.scuro = parse_flag(value);
    } else if (key == "mostra_logo") {
        s.mostra_logo = parse_flag(value);
    } else if (key == "collegamento_fatto") {
        s.collegamento_fatto = parse_flag(value);
    } else if (key == "anteprime") {
        s.anteprime = parse_flag(value);
    } else if (key == "dpi") {
        // Unparseable text gives 254; "5" is raised to 10 and "3000" lowered to 2400.
        s.dpi = std::clamp(parse_decimal(value).value_or(254.0f), 10.0f, 2400.0f);
    } else if (key == "zoom_testo") {
        s.zoom_testo = std::clamp(parse_decimal(value).value_or(1.0f), 0.8f, 1.6f);
    } else if (key == "qualita") {
        // Reset first, so a bad value gives 90 instead of keeping a quality from an earlier line.
        // "0" becomes 1; "300" fails to parse and gives 90.
        s.qualita = 90;
        if (auto q = parse_quality(value)) {
            s.qualita = std::clamp<uint8_t>(*q, 1, 100);
        }
    }
}

}  // namespace

std::string settings_text(const Settings& s) {
    auto flag = [](bool b) { return b ? "1" : "0"; };
    std::string formato = is_format_choice(s.formato) ? s.formato : DEFAULTS.formato;
    std::string text;
    text += "ultima_cartella=" + path_text(s.ultima_cartella) + "\n";
    text += "cartella_salva=" + path_text(s.cartella_salva) + "\n";
    text += std::string("scuro=") + flag(s.scuro) + "\n";
    text += std::string("mostra_logo=") + flag(s.mostra_logo) + "\n";
    text += "dpi=" + number_text(s.dpi, DEFAULTS.dpi) + "\n";
    text += "formato=" + formato + "\n";
    // Widening to unsigned prints the number, not the byte as a character.
    text += "qualita=" + std::to_string(unsigned{s.qualita}) + "\n";
    text += std::string("collegamento_fatto=") + flag(s.collegamento_fatto) + "\n";
    text += "carattere=" + without_controls(s.carattere) + "\n";
    text += std::string("anteprime=") + flag(s.anteprime) + "\n";
    text += "zoom_testo=" + number_text(s.zoom_testo, DEFAULTS.zoom_testo) + "\n";
    return text;
}

Settings parse_settings_text(const std::string& text) {
    Settings s;
    // A file that is not valid UTF-8 as a whole gives all defaults.
    if (!is_valid_utf8(text)) {
        return s;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, stop - start);
        // Strips the carriage return of CRLF line endings.
        if (nl != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        start = nl == std::string::npos ? text.size() : nl + 1;
        // Splitting at the first '=' lets the value itself contain '='.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // A key that appears again overrides the earlier line.
        apply_line(s, trim_unicode(line.substr(0, eq)), trim_unicode(line.substr(eq + 1)));
    }
    return s;
}

Settings load_settings_from(const fs::path& folder) {
    // A FIFO, device or huge file there gives the defaults instead of a hang.
    SmallFile file = read_small_file(folder / path_from_text(SETTINGS_FILE_NAME));
    if (file.status != SmallFile::Status::Read) {
        Settings defaults;
        // Only a failed read sets file_unread; any other status, such as a missing file, lets a
        // later save create the file.
        defaults.file_unread = file.status == SmallFile::Status::Failed;
        return defaults;
    }
    return parse_settings_text(file.bytes);
}

void save_settings_to(const fs::path& folder, const Settings& settings) {
    if (settings.file_unread) {
        return;  // the defaults in its place would lose the user's own
    }
    (void)make_folders(folder);
    // A failure keeps the older settings file; it is not reported.
    (void)write_file_whole(folder / path_from_text(SETTINGS_FILE_NAME), settings_text(settings));
}

Settings load_settings() {
    return load_settings_from(program_config_dir());
}

void save_settings(const Settings& settings) {
    save_settings_to(program_config_dir(), settings);
}

}  // namespace pelorin
