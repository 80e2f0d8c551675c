#include "src/formati/lower_code_point.h"

#include <locale.h>
#include <wctype.h>

namespace pelorin {

// C.UTF-8's rules; without that locale, none.
char32_t lower_code_point(char32_t c) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) {
        return c;
    }
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace pelorin
