#pragma once

// The lower-case form of one code point, by the system's Unicode rules, for
// ordering file names. One form per system.

namespace pelorin {

// The code point itself when it has no lower-case form or the system gives
// no rules.
char32_t lower_code_point(char32_t c);

}  // namespace pelorin
