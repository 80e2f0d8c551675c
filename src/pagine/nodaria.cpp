/*
 * Sends the picture on screen to the sibling program and reports the outcome in the state's status
 * or warning text. send_to_nodaria first commits any floating paste so the written file matches
 * what is shown. It then writes the SVG at the chosen width in millimetres, if one is wanted, and
 * passes both to send_to_sibling with the chosen page. can_send_svg lets the page offer the SVG
 * only when a vector result exists.
 */
#include "src/pagine/nodaria.h"

#include <optional>

#include "src/app/documento/app_state.h"
#include "src/app/documento/paste.h"
#include "src/app/piattaforma/handoff.h"
#include "src/base/text_utf8.h"
#include "src/vett/svg.h"

namespace pelorin {

bool can_send_svg(const AppState& state) {
    return state.vector_result != nullptr;
}

void send_to_nodaria(AppState& state, const std::filesystem::path& folder) {
    // The picture sent is the one on screen, pasted piece included.
    commit_paste(state);
    if (!state.document) {
        return;
    }
    // Stays empty unless the SVG is wanted and a vector drawing exists, so send_to_sibling
    // receives no SVG in every other case.
    std::optional<std::string> svg;
    if (state.send_svg && state.vector_result) {
        svg = write_svg(*state.vector_result, static_cast<double>(state.svg_width_mm));
    }
    Result<std::filesystem::path> sent = send_to_sibling(
        folder, state.document->name, state.document->image, svg, state.handoff_page);
    if (!sent) {
        state.error_text = sent.error();
        // An earlier send's announcement would read as this one's.
        if (state.status_text.rfind(HANDOFF_SENT_STATUS, 0) == 0) {
            state.status_text = HANDOFF_FAILED_STATUS;
        }
        return;
    }
    state.status_text = HANDOFF_SENT_STATUS + lossy_path_text(sent.value().filename()) +
                        ". Torna in Nodaria: si apre da sola.";
}

std::string handoff_folder_text(const std::filesystem::path& folder) {
    return "Cartella: " + lossy_path_text(folder);
}

}  // namespace pelorin
