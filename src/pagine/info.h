#pragma once

// The Info page's texts: the program's name and version and the keyboard
// shortcuts the update binds.

#include <array>
#include <string>

namespace pelorin {

struct ShortcutKey {
    const char* key;
    const char* meaning;
};

inline constexpr std::array<ShortcutKey, 15> SHORTCUT_KEYS = {{
    {"Ctrl+O", "Apri"},
    {"Ctrl+S", "Salva"},
    {"Ctrl+Maiusc+S", "Salva come"},
    {"Ctrl+Z", "Annulla"},
    {"Ctrl+Y", "Ripeti"},
    {"Ctrl+C / Ctrl+X", "Copia / Taglia"},
    {"Ctrl+V", "Incolla"},
    {"Ctrl+A", "Seleziona tutto"},
    {"Canc", "Svuota la selezione"},
    {"Invio / Esc", "Fissa / annulla il pezzo incollato"},
    {"+ / -", "Zoom"},
    {"0", "Adatta alla finestra"},
    {"1", "Misura reale (100%)"},
    {"Rotellina", "Zoom"},
    {"Tasto destro", "Sposta la vista"},
}};

inline constexpr const char* INFO_PURPOSE =
    "Modifica, converti e prepara le immagini per il ricamo.";
inline constexpr const char* INFO_LICENCES =
    "Contiene parti open source (licenze MIT, Apache-2.0 e altre): vedi il file LICENZE.txt "
    "accanto al programma.";

// "Pelorin 1.1".
std::string info_title();
// The maker's line under the purpose.
std::string maker_line();

}  // namespace pelorin
