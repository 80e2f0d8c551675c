#pragma once

// The file chooser window's contents. The shell opens the window (titled
// with the chooser's title, fixed at width × height points) and calls this
// inside it every frame; the returned result says what the user decided.

#include "src/app/piattaforma/platform_ui.h"
#include "src/sfogliatore/file_chooser.h"

namespace pelorin {

ChooserResult draw_file_chooser(Frame& frame, float width, float height, FileChooser& chooser);

}  // namespace pelorin
