#include <windows.h>

#include <cstdio>

#include "src/app/piattaforma/environment.h"
#include "src/app/piattaforma/start_output.h"
#include "src/app/piattaforma/wide_text_windows.h"

namespace pelorin {

namespace {

// A handle that leads somewhere: a file, a pipe or a console given to the
// program. A windowed program started from a console gets none.
bool has_handle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void write_line(FILE* stream, DWORD which, const std::string& line) {
    if (has_handle(which)) {
        std::fprintf(stream, "%s\n", line.c_str());
        std::fflush(stream);
        return;
    }
    // The console the command was typed in, if there is one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        std::wstring text = widen(line) + L"\r\n";
        DWORD written = 0;
        WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(console);
    }
    FreeConsole();
}

}  // namespace

void print_version_line(const std::string& line) {
    write_line(stdout, STD_OUTPUT_HANDLE, line);
}

void report_start_error(const std::string& error) {
    const std::string text = start_error_text(error);
    write_line(stderr, STD_ERROR_HANDLE, text);
    if (!environment_text("PELORIN_PROVE")) {
        MessageBoxW(nullptr, widen(text).c_str(), L"Pelorin", MB_OK | MB_ICONERROR);
    }
}

}  // namespace pelorin
