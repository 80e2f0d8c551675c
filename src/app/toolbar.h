#pragma once

// The toolbar's rules and actions, apart from its drawing: which buttons are
// enabled or shown, and what the view buttons do.

#include <string>

#include "src/app/documento/page.h"

namespace pelorin {

struct AppState;

struct ToolbarState {
    bool save = false;     // "Salva", "Salva come…"
    bool undo = false;     // "Annulla"
    bool redo = false;     // "Ripeti"
    bool view = false;     // "➖", "➕", "Adatta", "100%"
    bool compare = false;  // "Prima / dopo" is shown
    bool handoff = false;  // "Manda a Nodaria" is shown
};

ToolbarState toolbar_state(const AppState& state);

inline constexpr float ZOOM_OUT_STEP = 0.8f;
inline constexpr float ZOOM_IN_STEP = 1.25f;

// "➖" and "➕": one step, leaving fit mode.
void zoom_step(AppState& state, float factor);
// "Adatta": fit mode back on, centred.
void fit_view(AppState& state);
// "100%": one screen point per pixel, centred.
void actual_size_view(AppState& state);

// The compare button is held only while it is shown.
void settle_compare(AppState& state, bool shown, bool held);

// The name shown at the right end of the toolbar: the document's name with
// " *" while it has unsaved changes; empty without a document.
std::string document_title(const AppState& state);

}  // namespace pelorin
