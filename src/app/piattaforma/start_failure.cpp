/*
 * Builds the reason shown when no OpenGL context could be made: a fixed Italian sentence, with the
 * window library's own text appended in parentheses.
 */
#include "src/app/piattaforma/start_failure.h"

namespace pelorin {

std::string opengl_missing_text(std::string_view library_text) {
    std::string text =
        "serve OpenGL 3.0 o più recente e non riesco ad attivarlo; aggiornare il driver della "
        "scheda grafica può aiutare.";
    // An empty library text adds nothing, so no bare "()" follows the sentence.
    if (!library_text.empty()) {
        text += " (";
        text += library_text;
        text += ")";
    }
    return text;
}

}  // namespace pelorin
