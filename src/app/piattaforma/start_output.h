#pragma once

// The few lines the program says before or instead of its window: the
// version answer and a start that failed. One form per system.

#include <string>

namespace pelorin {

// The version answer, a line on standard output. Windows: a windowed
// program started from a console has no standard output of its own; the
// line then goes to the console it was started from. Output sent to a file
// or a pipe stays there.
void print_version_line(const std::string& line);

// "Errore di avvio: …" on standard error (on Windows as the version line
// goes), and on Windows also in a message box titled "Pelorin", since no
// one sees the standard error of a program started with a double click.
// No box while PELORIN_PROVE is set, as it is for the tests.
void report_start_error(const std::string& error);

// The text of both: "Errore di avvio: " and the error.
inline std::string start_error_text(const std::string& error) {
    return "Errore di avvio: " + error;
}

}  // namespace pelorin
