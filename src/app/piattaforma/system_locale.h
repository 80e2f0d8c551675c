#pragma once

// The parts of the user's locale the program takes from the environment.

namespace pelorin {

// The character set (a UTF-8 one, falling back to C.UTF-8 when the user's is
// not UTF-8: the window title carries non-ASCII text), and the language of
// the system's messages, so error texts such as a full disk read in the
// user's language. Numbers, dates and sorting stay as the C locale has them.
void take_system_locale();

}  // namespace pelorin
