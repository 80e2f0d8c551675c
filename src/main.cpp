/*
 * Program entry: the raw arguments are parsed once. A version request prints one line and exits
 * with 0; otherwise the window runs with the parsed start, and its exit code is returned.
 */
#include <string>
#include <vector>

#include "src/app/finestra/window_ui.h"
#include "src/app/piattaforma/arguments.h"
#include "src/app/piattaforma/command_line.h"
#include "src/app/piattaforma/start_output.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = pelorin::program_arguments(argc, argv);
    pelorin::CommandLine cl = pelorin::parse_command_line(args);
    if (cl.version_asked) {
        pelorin::print_version_line(pelorin::version_answer());
        return 0;
    }
    return pelorin::run_window(std::move(cl.start));
}
