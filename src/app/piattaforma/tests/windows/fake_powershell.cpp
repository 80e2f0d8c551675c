// Stands in for PowerShell in the shortcut tests. What it does is chosen by
// PELORIN_FINTO_MODO:
//   riuscito     prints a shortcut path between blanks, exits 0
//   errore       prints an error (UTF-8, between blanks) on stderr, exits 1
//   muto         prints nothing, exits 7
//   argomenti    prints each argument it got, one a line, exits 0
//   chiacchiera  writes 300 KiB to each stream, ends stderr with "FINE", exits 2
//   appeso       never ends

#include <windows.h>

#include <cstdio>
#include <string>

#include "src/app/piattaforma/environment.h"
#include "src/app/piattaforma/wide_text_windows.h"

namespace {

void write_all(HANDLE h, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                       nullptr)) {
            return;
        }
        done += n;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace pelorin;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const std::string mode = environment_text("PELORIN_FINTO_MODO").value_or("");
    if (mode == "riuscito") {
        write_all(out, "  C:\\Users\\utente\\Desktop\\Pelorin.lnk\r\n");
        return 0;
    }
    if (mode == "errore") {
        write_all(out, "qualcosa\r\n");
        write_all(err, "\r\n Eccezione: accesso negato a \xc3\xa8 \xff\r\n\r\n");
        return 1;
    }
    if (mode == "muto") {
        return 7;
    }
    if (mode == "argomenti") {
        for (int i = 1; i < argc; ++i) {
            write_all(out, narrow_lossy(argv[i]) + "\n");
        }
        return 0;
    }
    if (mode == "chiacchiera") {
        const std::string chunk(1024, 'x');
        for (int i = 0; i < 300; ++i) {
            write_all(out, chunk);
            write_all(err, chunk);
        }
        write_all(err, "FINE");
        return 2;
    }
    if (mode == "appeso") {
        Sleep(INFINITE);
    }
    return 99;
}
