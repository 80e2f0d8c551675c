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

// How the tabs share the column's height: full size when there is room,
// else shorter tabs with smaller icons, then labels alone; only when even
// those do not fit does the column scroll.
struct TabLayout {
    float tab_height = 0.0f;
    float gap = 0.0f;          // between two tabs
    float icon_side = 0.0f;    // 0: no icon, the label alone
    float icon_centre = 0.0f;  // below the tab's top edge
    bool scrolls = false;
};

inline constexpr float TAB_FULL_HEIGHT = 66.0f;
inline constexpr float TAB_MIN_HEIGHT = 20.0f;
inline constexpr float TAB_COLUMN_TOP = 4.0f;

// `room`: the height inside the column; `spacing`: the usual gap between
// items, which labels alone do without.
TabLayout tab_layout(float room, float spacing);

// The cues above and below a scrolling column: whether tabs lie hidden
// that way.
struct TabCues {
    bool above = false;
    bool below = false;
};
TabCues tab_cues(float scroll, float scroll_max);

}  // namespace pelorin
