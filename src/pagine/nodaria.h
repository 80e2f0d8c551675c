#pragma once

// The "A Nodaria" page's logic: the page choices and the send.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pelorin {

struct AppState;

struct HandoffChoice {
    uint8_t value;
    const char* label;
};

inline constexpr std::array<HandoffChoice, 3> HANDOFF_CHOICES = {{
    {0, "Digitalizza automatico"},
    {1, "Disegno"},
    {2, "Digitalizza leggero"},
}};

// Whether the SVG check box is offered: only with a vector drawing.
bool can_send_svg(const AppState& state);

// The status after a send starts so; after a failed one, an earlier send's
// gives way to the second text.
inline constexpr const char* HANDOFF_SENT_STATUS = "Mandata a Nodaria: ";
inline constexpr const char* HANDOFF_FAILED_STATUS = "Non mandata a Nodaria.";

// Fixes a floating piece, then writes the picture (and the SVG when it is
// wanted and made) into `folder` for the sibling program. Success replaces
// the status, failure the warning text (and an earlier send's status).
// Nothing happens without a picture.
void send_to_nodaria(AppState& state, const std::filesystem::path& folder);

// "Cartella: …".
std::string handoff_folder_text(const std::filesystem::path& folder);

}  // namespace pelorin
