/*
 * Copies argv after the program path; with argc 0 the list stays empty.
 */
#include "src/app/piattaforma/arguments.h"

namespace pelorin {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace pelorin
