#pragma once

// What the window layer needs from the system before it starts. One form
// per system.

#include <filesystem>
#include <string>

namespace pelorin {

// Readies the process for the window: the character locale and the window
// class named after `app_id`. Gives the window back ends to try, in order,
// or an empty text to leave the choice to the window library.
std::string prepare_window_system(const std::string& app_id);

// The folder of the interface's own fonts (the DejaVu family). Linux: the
// system's; Windows: "fonts" beside the program.
std::filesystem::path window_font_folder();

}  // namespace pelorin
