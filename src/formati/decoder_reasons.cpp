#include "src/formati/decoder_reasons.h"

namespace pelorin {

namespace {

struct Reason {
    const char* english;  // the start of the library's text
    const char* italian;
};

constexpr Reason REASONS[] = {
    {"Not a PNG file", "non è un file PNG"},
    {"Not a JPEG file", "non è un file JPEG"},
    {"Premature end of JPEG file", "file JPEG troncato"},
    {"Read Error", "file troncato"},
    {"IDAT: CRC error", "dati PNG rovinati"},
    {"Not a TIFF", "non è un file TIFF"},
    {"Cannot read TIFF header", "non è un file TIFF"},
};

}  // namespace

std::string decoder_reason_text(const std::string& reason) {
    for (const Reason& r : REASONS) {
        if (reason.rfind(r.english, 0) == 0) {
            return r.italian;
        }
    }
    return reason;
}

}  // namespace pelorin
