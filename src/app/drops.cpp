/*
 * Handles paths dropped onto the window. On the Converti page, each dropped folder adds its listed
 * entries, and each image file not already listed joins batch_paths. On any other page, only the
 * first image file among the drops is sent on as an open request, and the rest are ignored.
 */
#include "src/app/input.h"

#include <algorithm>

#include "src/app/update.h"
#include "src/base/path_text.h"
#include "src/formati/formati.h"

namespace pelorin {

namespace fs = std::filesystem;

void handle_dropped_paths(AppState& state, const std::vector<std::string>& paths) {
    if (state.page == Page::Converti) {
        for (const std::string& text : paths) {
            fs::path p = path_from_text(text);
            std::error_code ec;
            // Passing an error_code means a failed check reports "not a folder" instead of
            // throwing.
            if (fs::is_directory(p, ec)) {
                std::vector<fs::path> images = list_folder_entries(p);
                // Folder entries are appended without the duplicate check that single files get.
                state.batch_paths.insert(state.batch_paths.end(), images.begin(), images.end());
            } else if (is_image_file(p) &&
                       std::find(state.batch_paths.begin(), state.batch_paths.end(), p) ==
                           state.batch_paths.end()) {
                state.batch_paths.push_back(p);
            }
        }
        return;
    }
    for (const std::string& text : paths) {
        if (is_image_file(path_from_text(text))) {
            request_document_action(state, document_action::Open{text});
            // Stops at the first image: a single drop opens at most one document.
            return;
        }
    }
}

}  // namespace pelorin
