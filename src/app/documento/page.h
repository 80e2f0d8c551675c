#pragma once

#include <cstdint>

namespace pelorin {

// The side-panel pages in tab order; 9 is not used.
enum class Page : uint8_t {
    Apri = 0,
    Modifica = 1,
    Converti = 2,
    Ritocca = 3,
    Sfondo = 4,
    Colori = 5,
    Vettorializza = 6,
    ANodaria = 7,
    Impostazioni = 8,
    Info = 10,
};

// The pages that work on the open image.
inline bool page_needs_image(Page page) {
    switch (page) {
        case Page::Ritocca:
        case Page::Sfondo:
        case Page::Colori:
        case Page::Vettorializza:
        case Page::ANodaria:
            return true;
        default:
            return false;
    }
}

}  // namespace pelorin
