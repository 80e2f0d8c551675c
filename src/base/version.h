#pragma once

namespace pelorin {

inline constexpr const char* PRODUCT_NAME = "Pelorin";
inline constexpr const char* VERSION = "1.1";
// The maker's name, shown in the window title and as the text tool's first text.
inline constexpr const char* MAKER_NAME = "Quorvane";

}  // namespace pelorin
