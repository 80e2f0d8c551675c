#include "src/app/tabs.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

constexpr float FULL_ICON = 34.0f;
constexpr float LABEL_ROOM = 22.0f;  // the label's band at the tab's foot
constexpr float SMALLEST_ICON = 14.0f;

}  // namespace

TabLayout tab_layout(float room, float spacing) {
    const float count = static_cast<float>(PAGE_TABS.size());
    TabLayout l;
    l.tab_height = std::min(std::floor((room - TAB_COLUMN_TOP) / count - spacing), TAB_FULL_HEIGHT);
    float side = std::min(FULL_ICON, l.tab_height - LABEL_ROOM);
    if (side >= SMALLEST_ICON) {
        l.gap = spacing;
        l.icon_side = side;
        // 24 points down at full size, as high as the label leaves room for.
        l.icon_centre = (l.tab_height - 18.0f) * 0.5f;
    } else {
        l.tab_height = std::max(std::floor((room - TAB_COLUMN_TOP) / count), TAB_MIN_HEIGHT);
    }
    l.scrolls = TAB_COLUMN_TOP + count * (l.tab_height + l.gap) > room;
    return l;
}

TabCues tab_cues(float scroll, float scroll_max) {
    return {scroll > 0.5f, scroll < scroll_max - 0.5f};
}

}  // namespace pelorin
