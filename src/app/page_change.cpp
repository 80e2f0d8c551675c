#include "src/app/page_change.h"

#include "src/app/documento/app_state.h"
#include "src/app/documento/paste.h"

namespace pelorin {

void set_page(AppState& state, Page page) {
    if (state.page == page) {
        return;
    }
    commit_paste(state);
    // The preview belongs to the page that made it; its texture follows.
    state.preview_picture.reset();
    state.preview_key.clear();
    state.color_choice.reset();
    state.page = page;
}

}  // namespace pelorin
