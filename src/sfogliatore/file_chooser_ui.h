#pragma once

// The file chooser window's contents. The shell opens the window (titled
// with the chooser's title, fixed at width × height points) and calls this
// inside it every frame; the returned result says what the user decided.

#include "src/app/piattaforma/platform_ui.h"
#include "src/sfogliatore/file_chooser.h"

namespace pelorin {

ChooserResult draw_file_chooser(Frame& frame, float width, float height, FileChooser& chooser);

// The contents of the question "Il file c'è già", asked while
// `pending_overwrite` holds a path: the shell shows it in front of the
// chooser, which stays greyed meanwhile.
ChooserResult overwrite_question(FileChooser& chooser);

}  // namespace pelorin
