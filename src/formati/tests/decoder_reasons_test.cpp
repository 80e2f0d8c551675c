// The codecs' English reasons reach the user in Italian.

#include "src/formati/decoder_reasons.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace pelorin {
namespace {

// Texts as the libraries give them, values filled in.
TEST(DecoderReasons, EachLibraryInItalianWithItsValues) {
    struct Case {
        const char* english;
        const char* italian;
    };
    const Case cases[] = {
        {"Empty input file", "file vuoto"},
        {"Not a JPEG file: starts with 0x63 0x69", "non è un file JPEG"},
        {"Unsupported JPEG data precision 12", "precisione dei dati JPEG a 12 bit non gestita"},
        {"Data is not in GIF format", "non è un file GIF"},
        {"Image EOF detected before image complete", "il file finisce prima dell'immagine"},
        {"Can not read TIFF directory count",
         "non riesco a leggere il numero di voci della cartella TIFF"},
        {"TIFF: Can not read TIFF directory count",
         "TIFF: non riesco a leggere il numero di voci della cartella TIFF"},
        {"Sorry, can not handle image with PlanarConfiguration=2, Photometric=9",
         "immagine con PlanarConfiguration=2, Photometric=9 non gestita"},
        // The values change places where Italian wants another order.
        {"Not enough data for scanline 3, expected a request for at most 10 bytes, got a "
         "request for 20 bytes",
         "dati insufficienti per la riga 3: chiesti 20 byte, al massimo 10"},
        {"IDAT: CRC error", "dati PNG rovinati"},
        {"IHDR: CRC error", "IHDR: errore CRC"},
        {"IDAT: invalid distance too far back",
         "IDAT: dati compressi rovinati (distanza troppo lunga)"},
        {"Not a PNG file", "non è un file PNG"},
        {"bad BMP", "file BMP non valido"},
        {"Not a TIFF file, bad magic number 25938 (0x6552)", "non è un file TIFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder_reason_text(c.english), c.italian);
    }
    // A text no table knows stays as it came, values and all.
    for (const char* kept : {"formato dell'immagine non riconosciuto", "Something new 42", ""}) {
        EXPECT_EQ(decoder_reason_text(kept), kept);
    }
}

// Every error the installed libjpeg can stop with, from its own table.
TEST(DecoderReasons, EveryLibjpegErrorIsTranslated) {
    // cinfo.err must point at err, because format_message is handed cinfo and finds its error
    // manager through it; jpeg_std_error fills err's message table and format_message.
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    int checked = 0;
    // Walks the message table from the first code after the empty message and stops before
    // JMSG_COPYRIGHT, so entries from that code on are not checked.
    for (int code = JMSG_NOMESSAGE + 1; code < JMSG_COPYRIGHT; ++code) {
        const char* format = err.jpeg_message_table[code];
        err.msg_code = code;
        // msg_parm is a union: a format taking a string is filled from s, any other from the ints,
        // each set to 7 so formats with several numbers get values too.
        if (std::strstr(format, "%s")) {
            std::snprintf(err.msg_parm.s, JMSG_STR_PARM_MAX, "prova.tmp");
        } else {
            for (int& i : err.msg_parm.i) {
                i = 7;
            }
        }
        char text[JMSG_LENGTH_MAX];
        err.format_message(reinterpret_cast<j_common_ptr>(&cinfo), text);
        // A text that comes back unchanged means no table knew it, so any difference counts as
        // translated.
        EXPECT_NE(decoder_reason_text(text), text) << "code " << code;
        ++checked;
    }
    // More than 50 codes checked, so a range left nearly empty by the header's constants still
    // fails.
    EXPECT_GT(checked, 50);
}

TEST(DecoderReasons, EveryGiflibErrorIsTranslated) {
    // GifErrorString gives the text for each code; the encoder's codes and the decoder's codes
    // form two separate runs, walked one after the other.
    for (int code = E_GIF_ERR_OPEN_FAILED; code <= E_GIF_ERR_NOT_WRITEABLE; ++code) {
        std::string text = GifErrorString(code);
        EXPECT_NE(decoder_reason_text(text), text) << code;
    }
    for (int code = D_GIF_ERR_OPEN_FAILED; code <= D_GIF_ERR_EOF_TOO_SOON; ++code) {
        std::string text = GifErrorString(code);
        EXPECT_NE(decoder_reason_text(text), text) << code;
    }
}

// Broken files through the loader: the message is Italian end to end.
TEST(DecoderReasons, BrokenFilesGiveItalianMessages) {
    testing::ScratchFolder dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Each message is the file name, a fixed phrase, " – " and the translated reason; the TIFF's
    // eight bytes end where its header says the first directory begins, so its entry count cannot
    // be read.
    const Case cases[] = {
        {"vuoto.jpg", "", "vuoto.jpg: non è un'immagine che so aprire – file vuoto"},
        {"testo.gif", "ciao a tutti",
         "testo.gif: non è un'immagine che so aprire – non è un file GIF"},
        {"corto.tif", std::string("II*\0\x08\0\0\0", 8),
         "corto.tif: non è un'immagine che so aprire – TIFF: non riesco a leggere il numero di "
         "voci della cartella TIFF"},
    };
    for (const Case& c : cases) {
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the loader opens the file.
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        Result<RgbaImage> r = load_image_file(dir / c.name);
        // ASSERT rather than EXPECT: on success there is no error to read on the next line.
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.message);
    }
}

}  // namespace
}  // namespace pelorin
