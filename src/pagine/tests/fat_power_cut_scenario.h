#pragma once

// What the power-cut test writes onto a FAT stick through Pelorin's own
// calls, and what it must read back. The writer program runs `prepare` and
// `write_reported` inside a user-mode kernel; the test computes
// `reported_files` on its side.
//
// The stick's folder is laid out so that the FAT driver puts each
// temporary file's entries in another sector of the folder than the entry
// of the file it becomes: the pictures' folders and foto.png come first,
// then a gap of two entries (room for "nuova.png" but not for a temporary
// name), then enough other pictures to fill two sectors. A temporary
// name's removal then reaches the disk only with the folder's flush.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/app/piattaforma/handoff.h"
#include "src/app/piattaforma/settings.h"
#include "src/pagine/batch.h"
#include "src/pagine/tests/fat_power_cut_pictures.h"

namespace pelorin::fat_power_cut {

namespace fs = std::filesystem;

inline constexpr int OTHER_PICTURES = 16;
// A save into folders it makes itself, two levels deep.
inline constexpr const char* NESTED_SAVE = "nuove/cartelle/annidata.png";
inline constexpr int BATCH_PICTURES = 3;
inline constexpr const char* DRAWING_NAME = "ricamo";
inline constexpr const char* OLD_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0\"/></svg>\n";
inline constexpr const char* NEW_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0L9 9\"/></svg>\n";

inline std::string other_name(int i) {
    return "altra_" + std::to_string(10 + i) + ".png";
}

inline std::string batch_name(int i) {
    return "scena_" + std::to_string(i + 1) + ".png";
}

inline Settings settings(bool after) {
    Settings s;
    s.formato = after ? "tif" : "jpg";
    s.qualita = after ? 77 : 90;
    s.carattere = after ? "DejaVu Sans" : "";
    return s;
}

// The stick as it was before: the folders, an older foto.png, the gap,
// other pictures, the batch's sources, an earlier hand-off and settings.
// The text of the first failure, or nothing.
inline std::string prepare(const fs::path& stick) {
    for (const char* folder : {"out", "preparate", "cfg", "sorgenti"}) {
        std::error_code ec;
        fs::create_directory(stick / folder, ec);
        if (ec) {
            return ec.message();
        }
    }
    std::vector<std::pair<fs::path, uint32_t>> pictures = {{stick / "foto.png", 1},
                                                           {stick / "vuota.png", 2}};
    for (int i = 0; i < OTHER_PICTURES; ++i) {
        pictures.emplace_back(stick / other_name(i), 10 + i);
    }
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        pictures.emplace_back(stick / "sorgenti" / batch_name(i), 30 + i);
    }
    for (const auto& [path, seed] : pictures) {
        if (std::string failed = put_file(path, png_bytes(seed)); !failed.empty()) {
            return failed;
        }
    }
    Result<fs::path> sent =
        send_to_sibling(stick / "preparate", DRAWING_NAME, picture(3), std::string(OLD_SVG), 0);
    if (!sent) {
        return sent.error();
    }
    save_settings_to(stick / "cfg", settings(false));
    std::error_code ec;
    fs::remove(stick / "vuota.png", ec);
    return ec ? ec.message() : std::string();
}

// What the user does and is told succeeded: a save over foto.png, a new
// nuova.png, one into two folders it makes, a batch of three into out/, a send to the sibling and
// the settings. The text of the first failure, or nothing.
inline std::string write_reported(const fs::path& stick) {
    for (const auto& [name, seed] : {std::pair<const char*, uint32_t>{"foto.png", 4},
                                     std::pair<const char*, uint32_t>{"nuova.png", 5},
                                     std::pair<const char*, uint32_t>{NESTED_SAVE, 7}}) {
        Result<fs::path> saved = save_image_file(picture(seed), stick / name, png_options());
        if (!saved) {
            return saved.error();
        }
    }
    BatchJob job;
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        job.paths.push_back(stick / "sorgenti" / batch_name(i));
    }
    job.save_options = png_options();
    job.output_folder = stick / "out";
    job.errors = std::make_shared<BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    batch_convert_job(job);
    if (!job.errors->lines.empty()) {
        return job.errors->lines.front();
    }
    Result<fs::path> sent =
        send_to_sibling(stick / "preparate", DRAWING_NAME, picture(6), std::string(NEW_SVG), 1);
    if (!sent) {
        return sent.error();
    }
    save_settings_to(stick / "cfg", settings(true));
    return {};
}

// Every file on the stick, by its path inside it, with the bytes it must
// hold once `write_reported` has reported success: nothing else is there.
inline std::map<std::string, std::string> reported_files(const fs::path& stick) {
    std::map<std::string, std::string> files;
    files["foto.png"] = png_bytes(4);
    files["nuova.png"] = png_bytes(5);
    files[NESTED_SAVE] = png_bytes(7);
    for (int i = 0; i < OTHER_PICTURES; ++i) {
        files[other_name(i)] = png_bytes(10 + i);
    }
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        files["sorgenti/" + batch_name(i)] = png_bytes(30 + i);
        files["out/" + batch_name(i)] = png_bytes(30 + i);
    }
    const fs::path sent = stick / "preparate";
    const std::string base = handoff_base_name(DRAWING_NAME);
    files["preparate/" + base + "_preparata.png"] = png_bytes(6);
    files["preparate/" + base + "_preparata.svg"] = NEW_SVG;
    files["preparate/ritorno.txt"] =
        handoff_return_text(sent / (base + "_preparata.svg"), sent / (base + "_preparata.png"), 1);
    files[std::string("preparate/") + HANDOFF_LOCK_FILE] = "";
    files[std::string("cfg/") + SETTINGS_FILE_NAME] = settings_text(settings(true));
    return files;
}

}  // namespace pelorin::fat_power_cut
