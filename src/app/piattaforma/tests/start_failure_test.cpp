#include "src/app/piattaforma/start_failure.h"

#include <gtest/gtest.h>

#include "src/app/piattaforma/start_output.h"

namespace pelorin {
namespace {

// Without a drawing context the user reads, in Italian, what is missing and
// what may help; the library's own text, which alone contradicts itself,
// follows for whoever looks further.
TEST(StartFailure, AMissingDrawingContextSaysWhatIsMissing) {
    EXPECT_EQ(start_error_text(opengl_missing_text("Could not create GL context: Success.")),
              "Errore di avvio: serve OpenGL 3.0 o più recente e non riesco ad attivarlo; "
              "aggiornare il driver della scheda grafica può aiutare. "
              "(Could not create GL context: Success.)");
    EXPECT_EQ(opengl_missing_text(""),
              "serve OpenGL 3.0 o più recente e non riesco ad attivarlo; aggiornare il driver "
              "della scheda grafica può aiutare.");
}

}  // namespace
}  // namespace pelorin
