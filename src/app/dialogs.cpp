/*
 * Carries out the answers of the error, unsaved-changes and close windows on the app state, and
 * tells whether any of them, or the chooser's overwrite question, still waits.
 */
#include "src/app/dialogs.h"

namespace pelorin {

bool question_waiting(const AppState& state) {
    return state.error_text || state.pending_action || state.show_close_confirm ||
           (state.chooser && state.chooser->pending_overwrite);
}

// Any Enter press among this frame's events counts; no other key does.
bool enter_pressed(const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
        if (e.kind == InputEvent::Kind::KeyPress && e.key == Key::Enter) {
            return true;
        }
    }
    return false;
}

void dismiss_error(AppState& state) {
    state.error_text.reset();
}

void discard_confirm_buttons(AppState& state, DiscardChoice choice, DocumentAction action) {
    // Cleared for every choice, Cancel included, so the question window goes away whatever the
    // answer.
    state.pending_action.reset();
    switch (choice) {
        case DiscardChoice::SaveFirst:
            // The action is dropped: once saved, the user starts it again.
            save_document(state);
            break;
        case DiscardChoice::Discard:
            // With no document open only the waiting action runs.
            if (state.document) {
                state.document->modified = false;
            }
            apply_document_action(state, std::move(action));
            break;
        case DiscardChoice::Cancel:
            break;
    }
}

void close_confirm_buttons(AppState& state, CloseChoice choice, WindowCommands& commands) {
    switch (choice) {
        // Hiding the question without setting close_allowed keeps the window open after saving.
        case CloseChoice::Save:
            state.show_close_confirm = false;
            save_document(state);
            break;
        case CloseChoice::CloseWithoutSaving:
            // The window's close comes back next frame and is let through.
            state.close_allowed = true;
            commands.close();
            break;
        case CloseChoice::Cancel:
            state.show_close_confirm = false;
            break;
    }
}

}  // namespace pelorin
