#pragma once

// The column of page tabs, apart from its drawing.

#include <array>

#include "src/app/documento/page.h"

namespace pelorin {

inline constexpr std::array<Page, 10> PAGE_TABS = {
    Page::Apri,   Page::Modifica,      Page::Converti, Page::Ritocca,      Page::Sfondo,
    Page::Colori, Page::Vettorializza, Page::ANodaria, Page::Impostazioni, Page::Info,
};

// The pages that need an image look dimmed while none is open; they still
// open when clicked.
inline bool tab_dimmed(Page page, bool has_document) {
    return !has_document && page_needs_image(page);
}

}  // namespace pelorin
