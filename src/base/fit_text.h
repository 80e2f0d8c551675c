#pragma once

// Texts cut to the room a row has, with "…" where they were cut. `width`
// measures a text as it will be drawn.

#include <functional>
#include <string>
#include <string_view>

namespace pelorin {

using TextWidth = std::function<float(std::string_view)>;

// A file name: the end of the name gives way to "…" while its extension and
// a trailing " *" stay in sight (while there is room for them).
std::string fit_title(const std::string& title, float room, const TextWidth& width);

// A path: its start gives way to "…", so the folder it is in and the file's
// own name stay in sight.
std::string fit_path_end(const std::string& path, float room, const TextWidth& width);

// A message on one line: its end gives way to "…".
std::string fit_message(const std::string& message, float room, const TextWidth& width);

}  // namespace pelorin
