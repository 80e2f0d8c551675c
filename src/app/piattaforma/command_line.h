#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// What the command line asks of a start that opens the window.
struct StartRequest {
    std::optional<std::string> image_path;
    bool from_sibling = false;  // started with --da-nodaria
};

struct CommandLine {
    bool version_asked = false;  // --version / --versione: answer and end
    StartRequest start;
};

// Reads the arguments after the program path.
CommandLine parse_command_line(const std::vector<std::string>& args);

// "Pelorin 1.1"
std::string version_answer();

}  // namespace pelorin
