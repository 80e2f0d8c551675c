/*
 * Builds the Info page's title from the product name and version, and the maker line from the
 * maker's name.
 */
#include "src/pagine/info.h"

#include "src/base/version.h"

namespace pelorin {

std::string info_title() {
    return std::string(PRODUCT_NAME) + " " + VERSION;
}

std::string maker_line() {
    return std::string("Un programma di ") + MAKER_NAME + ", per chi ricama.";
}

}  // namespace pelorin
