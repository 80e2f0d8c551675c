#pragma once

// The side panel and the contents of its pages. Each page draws into the
// side panel's scroll area and works on the state directly.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/platform_ui.h"

namespace pelorin {

// The current page's title, a separator, then the page.
void draw_side_panel(AppState& state, Frame& frame);
// The current page's contents alone.
void draw_page(AppState& state, Frame& frame);

void draw_apri_page(AppState& state, Frame& frame);
void draw_modifica_page(AppState& state, Frame& frame);
void draw_converti_page(AppState& state, Frame& frame);
void draw_ritocca_page(AppState& state, Frame& frame);
void draw_sfondo_page(AppState& state, Frame& frame);
void draw_colori_page(AppState& state, Frame& frame);
void draw_vettorializza_page(AppState& state, Frame& frame);
void draw_nodaria_page(AppState& state, Frame& frame);
void draw_impostazioni_page(AppState& state, Frame& frame);
void draw_info_page(AppState& state, Frame& frame);

// The batch list of the Converti page's central panel: its row of buttons,
// and one row per queued path; `remove` gets the index of the row whose
// remove button was pressed.
void draw_batch_panel(AppState& state, Frame& frame);
void draw_batch_list(const std::vector<std::filesystem::path>& paths,
                     std::optional<size_t>& remove);

}  // namespace pelorin
