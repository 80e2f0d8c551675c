#pragma once

// The program's arguments as UTF-8 text, the program path left out. One
// form per system.

#include <string>
#include <vector>

namespace pelorin {

// Linux: argv as it is. Windows: the UTF-16 command line the system keeps
// (argv holds it in the local code page, which loses letters), with
// unpaired surrogates turned into U+FFFD.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace pelorin
