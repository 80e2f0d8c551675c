#pragma once

// The names Windows cannot hold as plain files. A plain check on the text,
// so that it is tested on every system; the Windows build applies it
// (file_name_fits_system in file_system.h).

#include <string_view>

namespace pelorin {

// False for a name (one path component, UTF-8) that holds < > : " | ? * or
// a control character, that ends in a dot or a space, or whose part before
// the first dot names a device (CON, PRN, AUX, NUL, COM1–COM9, LPT1–LPT9,
// any letter case): Windows opens the device, writes a hidden stream after
// a ":" or drops the last dots and spaces instead of making that file.
bool windows_accepts_name(std::string_view name);

}  // namespace pelorin
