/*
 * Reads the command line as UTF-16 and narrows each argument to UTF-8.
 */
#include "src/app/piattaforma/arguments.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "src/app/piattaforma/wide_text_windows.h"

namespace pelorin {

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If splitting the command line fails, the program gets no arguments.
    if (wide == nullptr) {
        return out;
    }
    // Entry 0 is the program path.
    for (int i = 1; i < count; ++i) {
        out.push_back(narrow_lossy(wide[i]));
    }
    LocalFree(wide);
    return out;
}

}  // namespace pelorin
