/*
 * Picks what the central panel shows for the active page and works out the panel's small layout
 * numbers and the batch list's removal.
 */
#include "src/app/central.h"

#include <cmath>

#include "src/app/documento/app_state.h"

namespace pelorin {

// Only the pages without a case of their own depend on whether a document is open.
CentralContent central_content(Page page, bool has_document) {
    switch (page) {
        case Page::Impostazioni:
        case Page::Info:
            return CentralContent::Logo;
        case Page::Apri:
            return CentralContent::Welcome;
        case Page::Converti:
            return CentralContent::BatchList;
        default:
            return has_document ? CentralContent::ImageView : CentralContent::NoImage;
    }
}

float no_image_top_space(float available_height) {
    // Written negated so that NaN also gives 0.
    if (!(available_height > 0.0f)) {
        return 0.0f;
    }
    // E.g. height 101: 101 × 0.35 = 35.35, × 32 = 1131.2, rounds to 1131, giving 35.34375.
    return std::round(available_height * 0.35f * 32.0f) / 32.0f;
}

float logo_height(float width, uint32_t texture_width, uint32_t texture_height) {
    // Avoids dividing by zero; e.g. width 200 on a 400 × 100 texture gives 50.
    if (texture_width == 0) {
        return 0.0f;
    }
    return width * static_cast<float>(texture_height) / static_cast<float>(texture_width);
}

void remove_batch_entry(std::vector<std::filesystem::path>& paths, std::optional<size_t> index) {
    if (index && *index < paths.size()) {
        paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

}  // namespace pelorin
