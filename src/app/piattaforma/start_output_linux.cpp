/*
 * Writes the version line to standard output and the "Errore di avvio: " text to standard error,
 * each followed by a newline, with no dialog.
 */
#include <cstdio>

#include "src/app/piattaforma/start_output.h"

namespace pelorin {

void print_version_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
}

void report_start_error(const std::string& error) {
    std::fprintf(stderr, "%s\n", start_error_text(error).c_str());
}

}  // namespace pelorin
