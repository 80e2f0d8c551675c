#pragma once

// The Linux form of the clipboard service.

#include <memory>

#include "src/app/piattaforma/clipboard.h"

namespace pelorin {

// The X11 clipboard on the display named by DISPLAY (or `display_name`);
// a NoClipboard when no display can be opened.
std::shared_ptr<ClipboardService> make_x11_clipboard(const char* display_name = nullptr);

}  // namespace pelorin
