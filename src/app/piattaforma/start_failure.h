#pragma once

// Why the window could not be opened, in words the user can act on.

#include <string>
#include <string_view>

namespace pelorin {

// The reason for a drawing context that could not be made, to follow
// "Errore di avvio: ": the OpenGL version the program needs and what may
// bring it, then the window library's own text (SDL_GetError) in
// parentheses, which on its own says little ("Could not create GL context:
// Success.").
std::string opengl_missing_text(std::string_view library_text);

}  // namespace pelorin
