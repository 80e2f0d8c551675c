#include "src/app/toolbar.h"

#include "src/app/documento/app_state.h"
#include "src/disegno/view.h"

namespace pelorin {

ToolbarState toolbar_state(const AppState& state) {
    ToolbarState t;
    bool doc = state.document.has_value();
    t.save = doc;
    t.undo = doc && (state.floating_piece.has_value() || !state.document->undo.empty());
    t.redo = doc && !state.document->redo.empty();
    t.view = doc;
    t.compare = state.preview_picture.has_value() ||
                (state.vector_result != nullptr && state.page == Page::Vettorializza);
    t.handoff = state.from_sibling && doc;
    return t;
}

void zoom_step(AppState& state, float factor) {
    state.fit_to_window = false;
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

std::string fit_title(const std::string& title, float room,
                      const std::function<float(std::string_view)>& width) {
    if (width(title) <= room) {
        return title;
    }
    std::string_view name = title;
    std::string_view mark;
    if (name.size() >= 2 && name.substr(name.size() - 2) == " *") {
        mark = name.substr(name.size() - 2);
        name.remove_suffix(2);
    }
    size_t dot = name.rfind('.');
    std::string_view extension;
    if (dot != std::string_view::npos && dot > 0) {
        extension = name.substr(dot);
        name = name.substr(0, dot);
    }
    std::string tail = "…" + std::string(extension) + std::string(mark);
    // Whole characters go from the end of the name until the rest fits.
    while (!name.empty()) {
        size_t cut = name.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name = name.substr(0, cut);
        std::string shown = std::string(name) + tail;
        if (width(shown) <= room) {
            return shown;
        }
    }
    // Not even the extension has room.
    return width("…") <= room ? "…" : "";
}

}  // namespace pelorin
