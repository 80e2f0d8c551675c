// Pages whose contents are not written yet: the side panel shows only their
// title. A page's own file takes its function out of here.

#include "src/pagine/pages_ui.h"

namespace pelorin {

void draw_converti_page(AppState&, Frame&) {}
void draw_ritocca_page(AppState&, Frame&) {}
void draw_sfondo_page(AppState&, Frame&) {}
void draw_colori_page(AppState&, Frame&) {}

void draw_batch_panel(AppState&, Frame&) {}
void draw_batch_list(const std::vector<std::filesystem::path>&, std::optional<size_t>&) {}

}  // namespace pelorin
