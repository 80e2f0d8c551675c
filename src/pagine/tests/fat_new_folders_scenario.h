#pragma once

// Saves into folders that another program made on the stick moments
// before, as a camera app or a file manager does: on FAT the kernel ties
// the first cluster of a folder made since the stick was mounted to the
// folder above, so the folder's own flush leaves its entries in memory and
// only flushing the folders above (up to the stick's root) writes them.
// With clusters of 4 KiB, as sticks have, such a folder of up to a hundred
// entries never leaves its first cluster.
//
// The writer program makes the folders with plain calls, each holding
// 0-15 entries with long names among them (several slots each): some
// written back with sync before Pelorin saves, some only with each file
// flushed alone, and one three levels deep where all three are new. Then
// it saves a new picture into each through Pelorin and runs a batch into
// one; the test computes `reported_files` on its side.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/pagine/batch.h"
#include "src/pagine/tests/fat_power_cut_pictures.h"

namespace pelorin::fat_new_folders {

namespace fs = std::filesystem;
using fat_power_cut::png_bytes;

inline constexpr int BATCH_PICTURES = 2;
inline constexpr const char* BATCH_FOLDER = "convertite";

struct MadeFolder {
    std::string path;  // inside the stick
    int entries = 0;
    bool written_back = false;  // synced before Pelorin saves there
    uint32_t seed = 0;          // of the picture Pelorin saves there
    std::string picture;        // its name
};

// Short and long names alike: a long one takes a slot for each 13
// characters besides its short one.
inline std::string entry_name(int i) {
    switch (i % 3) {
        case 0:
            return "Appunti del viaggio in Sicilia giorno " + std::to_string(i) + ".txt";
        case 1:
            return "nota_" + std::to_string(i) + ".txt";
        default:
            return "Elenco della spesa per la settimana " + std::to_string(i) + ".txt";
    }
}

inline std::string entry_text(const std::string& folder, int i) {
    return "cartella " + folder + ", voce " + std::to_string(i) + "\n";
}

inline std::vector<MadeFolder> made_folders() {
    std::vector<MadeFolder> folders;
    auto picture_name = [](size_t i) {
        return i % 2 == 0 ? std::string("nuova.png")
                          : std::string("Fotografia scattata al mare con il telefono.png");
    };
    for (int i = 0; i < 16; ++i) {
        const std::string name = "scritte_" + std::to_string(10 + i);
        folders.push_back({name, i, true, static_cast<uint32_t>(100 + i), ""});
    }
    for (int i = 0; i < 8; ++i) {
        const std::string name = "recenti_" + std::to_string(i);
        folders.push_back({name, 2 * i, false, static_cast<uint32_t>(200 + i), ""});
    }
    folders.push_back({"e", 0, false, 0, ""});
    folders.push_back({"e/f", 0, false, 0, ""});
    folders.push_back({"e/f/g", 1, false, 300, ""});
    folders.push_back({BATCH_FOLDER, 3, false, 0, ""});
    folders.push_back({"sorgenti", 0, true, 0, ""});
    for (size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].seed != 0) {
            folders[i].picture = picture_name(i);
        }
    }
    return folders;
}

inline std::string batch_name(int i) {
    return "scena_" + std::to_string(i + 1) + ".png";
}

// Writes with plain calls, as another program would; `flush`: the file
// alone is flushed, never its folder.
inline std::string write_plain(const fs::path& path, const std::string& bytes, bool flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return "non creato: " + path.string();
    }
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    written = written && (!flush || ::fsync(fd) == 0);
    written = ::close(fd) == 0 && written;
    return written ? std::string() : "non scritto: " + path.string();
}

// The folders of one kind, made with mkdir and filled with plain writes:
// those to be written back (the test's writer syncs after), or the others,
// each file of which is flushed alone. Each folder is filled by a thread
// of its own, in the order of its entries: on a stick mounted with "flush"
// every close waits a tenth of a second. The text of the first failure,
// or nothing.
inline std::string make_folders(const fs::path& stick, bool written_back) {
    std::vector<MadeFolder> folders;
    for (const MadeFolder& folder : made_folders()) {
        if (folder.written_back == written_back) {
            if (::mkdir((stick / folder.path).c_str(), 0755) != 0) {
                return "mkdir " + (stick / folder.path).string();
            }
            folders.push_back(folder);
        }
    }
    std::vector<std::string> failures(folders.size());
    std::vector<std::thread> fillers;
    for (size_t f = 0; f < folders.size(); ++f) {
        fillers.emplace_back([&stick, &folder = folders[f], &failed = failures[f], written_back] {
            for (int i = 0; i < folder.entries && failed.empty(); ++i) {
                failed = write_plain(stick / folder.path / entry_name(i),
                                     entry_text(folder.path, i), !written_back);
            }
        });
    }
    for (std::thread& filler : fillers) {
        filler.join();
    }
    for (const std::string& failed : failures) {
        if (!failed.empty()) {
            return failed;
        }
    }
    if (written_back) {
        for (int i = 0; i < BATCH_PICTURES; ++i) {
            const fs::path source = stick / "sorgenti" / batch_name(i);
            if (std::string failed = write_plain(source, png_bytes(400 + i), false);
                !failed.empty()) {
                return failed;
            }
        }
    }
    return {};
}

// A new picture saved into each folder through Pelorin, and a batch into
// one of them. The text of the first failure, or nothing.
inline std::string write_reported(const fs::path& stick) {
    for (const MadeFolder& folder : made_folders()) {
        if (folder.seed == 0) {
            continue;
        }
        Result<fs::path> saved =
            save_image_file(fat_power_cut::picture(folder.seed),
                            stick / folder.path / folder.picture, fat_power_cut::png_options());
        if (!saved) {
            return saved.error();
        }
    }
    BatchJob job;
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        job.paths.push_back(stick / "sorgenti" / batch_name(i));
    }
    job.save_options = fat_power_cut::png_options();
    job.output_folder = stick / BATCH_FOLDER;
    job.errors = std::make_shared<BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    batch_convert_job(job);
    if (!job.errors->lines.empty()) {
        return job.errors->lines.front();
    }
    return {};
}

// Every file on the stick, by its path inside it, with the bytes it must
// hold once `write_reported` has reported success: nothing else is there.
inline std::map<std::string, std::string> reported_files() {
    std::map<std::string, std::string> files;
    for (const MadeFolder& folder : made_folders()) {
        for (int i = 0; i < folder.entries; ++i) {
            files[folder.path + "/" + entry_name(i)] = entry_text(folder.path, i);
        }
        if (folder.seed != 0) {
            files[folder.path + "/" + folder.picture] = png_bytes(folder.seed);
        }
    }
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        files["sorgenti/" + batch_name(i)] = png_bytes(400 + i);
        files[std::string(BATCH_FOLDER) + "/" + batch_name(i)] = png_bytes(400 + i);
    }
    return files;
}

}  // namespace pelorin::fat_new_folders
