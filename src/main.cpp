#include <cstdio>
#include <string>
#include <vector>

#include "src/app/finestra/window_ui.h"
#include "src/app/piattaforma/arguments.h"
#include "src/app/piattaforma/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = pelorin::program_arguments(argc, argv);
    pelorin::CommandLine cl = pelorin::parse_command_line(args);
    if (cl.version_asked) {
        std::printf("%s\n", pelorin::version_answer().c_str());
        return 0;
    }
    return pelorin::run_window(std::move(cl.start));
}
