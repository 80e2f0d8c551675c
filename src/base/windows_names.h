#pragma once

// The names Windows cannot hold as plain files. A plain check on the text,
// so that it is tested on every system; the Windows build applies it
// (path_fits_system in file_system.h).

#include <string_view>

namespace pelorin {

// False for a name (one path component, UTF-8) that holds < > : " | ? * or
// a control character, that ends in a dot or a space, that is longer than
// 255 UTF-16 units, or whose part before the first dot names a device (CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1–COM9, LPT1–LPT9, any letter case):
// Windows opens the device, writes a hidden stream after a ":", drops the
// last dots and spaces or refuses the length instead of making that file.
bool windows_accepts_name(std::string_view name);

// The same for every file and folder a typed path (UTF-8, parts separated by
// \ or /) would make: false when one of its parts is refused, or when it
// names nothing. A leading drive ("C:" and a separator), "." and ".." and the
// empty parts of doubled separators name nothing new; "a:b" is a name.
bool windows_accepts_path(std::string_view path);

}  // namespace pelorin
