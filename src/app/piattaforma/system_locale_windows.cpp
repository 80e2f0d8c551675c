#include <clocale>

#include "src/app/piattaforma/system_locale.h"

namespace pelorin {

// The system's error texts come from the system in the user's language
// already; only the character set is taken, in its UTF-8 form.
void take_system_locale() {
    std::setlocale(LC_CTYPE, ".UTF8");
}

}  // namespace pelorin
