#pragma once

// The side panel's title of each page.

#include <array>
#include <cstddef>

#include "src/app/documento/page.h"

namespace pelorin {

// Indexed by the page's value; 9 is not a page.
inline constexpr std::array<const char*, 11> PAGE_LABELS = {
    "Apri",          "Modifica",  "Converti",     "Ritocca", "Sfondo", "Colori",
    "Vettorializza", "A Nodaria", "Impostazioni", "",        "Info",
};

inline const char* page_label(Page page) {
    auto i = static_cast<size_t>(page);
    return i < PAGE_LABELS.size() ? PAGE_LABELS[i] : "";
}

}  // namespace pelorin
