#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "src/app/piattaforma/system_locale.h"

namespace pelorin {

void take_system_locale() {
    if (std::setlocale(LC_CTYPE, "") == nullptr ||
        std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    // An unknown language keeps the English texts.
    std::setlocale(LC_MESSAGES, "");
}

}  // namespace pelorin
