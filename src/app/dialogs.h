#pragma once

// What the buttons of the three small windows do: "Attenzione",
// "Modifiche non salvate" and "Chiudere Pelorin?"; and whether a question
// waits.

#include <vector>

#include "src/app/documento/app_state.h"
#include "src/app/piattaforma/frame.h"

namespace pelorin {

// "Attenzione", "Modifiche non salvate", "Chiudere Pelorin?" or the
// chooser's "Il file c'è già" waits for its answer: the window behind it
// takes no clicks and no shortcuts meanwhile.
bool question_waiting(const AppState& state);

// "  OK  ", or Enter pressed anywhere this frame.
bool enter_pressed(const std::vector<InputEvent>& events);
void dismiss_error(AppState& state);

enum class DiscardChoice : uint8_t { SaveFirst, Discard, Cancel };
// "Salva prima", "Butta via", "Annulla" for the action that waited.
void discard_confirm_buttons(AppState& state, DiscardChoice choice, DocumentAction action);

enum class CloseChoice : uint8_t { Save, CloseWithoutSaving, Cancel };
// "Salva", "Chiudi senza salvare", "Annulla".
void close_confirm_buttons(AppState& state, CloseChoice choice, WindowCommands& commands);

}  // namespace pelorin
