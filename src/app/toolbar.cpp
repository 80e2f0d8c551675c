/*
 * Derives the toolbar's enabled and shown flags from the application state, and carries out the
 * view buttons by setting zoom, pan and fit mode on that state. Each function reads or writes
 * AppState directly and keeps no state of its own.
 */
#include "src/app/toolbar.h"

#include "src/app/documento/app_state.h"
#include "src/disegno/view.h"

namespace pelorin {

ToolbarState toolbar_state(const AppState& state) {
    ToolbarState t;
    bool doc = state.document.has_value();
    t.save = doc;
    // A floating piece alone enables undo, even when the document's undo stack is empty.
    t.undo = doc && (state.floating_piece.has_value() || !state.document->undo.empty());
    t.redo = doc && !state.document->redo.empty();
    t.view = doc;
    // Compare needs no document: a preview picture alone shows it, while a vector result shows it
    // only on the Vettorializza page.
    t.compare = state.preview_picture.has_value() ||
                (state.vector_result != nullptr && state.page == Page::Vettorializza);
    t.handoff = state.from_sibling && doc;
    return t;
}

void zoom_step(AppState& state, float factor) {
    state.fit_to_window = false;
    // One step multiplies the current zoom before clamp_zoom bounds it; for example, 1.0 ×
    // ZOOM_IN_STEP gives 1.25.
    state.zoom = clamp_zoom(state.zoom * factor);
}

void fit_view(AppState& state) {
    state.fit_to_window = true;
    state.pan = {0.0f, 0.0f};
}

void actual_size_view(AppState& state) {
    state.fit_to_window = false;
    state.zoom = 1.0f;
    state.pan = {0.0f, 0.0f};
}

void settle_compare(AppState& state, bool shown, bool held) {
    state.compare_held = shown && held;
}

std::string document_title(const AppState& state) {
    if (!state.document) {
        return {};
    }
    return state.document->modified ? state.document->name + " *" : state.document->name;
}

}  // namespace pelorin
