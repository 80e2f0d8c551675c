#pragma once

// A save cut between its two folder writes, and the next days' saves of
// the same names. On FAT a rename over a file changes two entries: the
// file's own flush writes its entry at the new name, the folder's flush
// the removal of its temporary name. Cut between the two, and the stick
// holds the new file under both names, on the same clusters; a later
// clean-up that takes the temporary name for a leftover frees the
// clusters of the file at its name. Once the file at its name has changed,
// those clusters are free or another file's, and removing the leftover
// then turns the stick read-only or takes them from that other file.
//
// The first boot lays out folders of several kinds (entries before and
// after the target, many of them, long names), remounts the sticks so that
// they are old folders, then saves over a picture in each, each save in a
// process of its own held right after the file took its name, before any
// folder is flushed. It also sends hand-offs, held right after the PNG
// took its name or right before it: then the older ritorno.txt is gone,
// and only its copy brings it back. The second boot (SecondBoot) ages what
// is left, tidies half of the hand-off folders as a starting program does
// and sends again into the others, saves the same names again and runs a
// batch over one of them; then, hours later again, the same saves and
// batch. Its kinds differ in what comes before the first saves: a wait
// (A_DAY_LATER), nothing (the leftovers are minutes old), processes that
// bear the held ones' ids, or a file manager that deletes the targets or
// copies over them and copies photos onto the stick, into the clusters
// just freed.
//
// The processes held in the first boot have ids that the second boot
// hands out to none of its own, so their files count as a dead run's;
// but where it means them to be a running one's (Morning::namesakes).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/app/piattaforma/handoff.h"
#include "src/base/tests/held_writer.h"
#include "src/pagine/batch.h"
#include "src/pagine/tests/fat_power_cut_pictures.h"

namespace pelorin::fat_leftovers {

namespace fs = std::filesystem;
using fat_power_cut::picture;
using fat_power_cut::png_bytes;
using fat_power_cut::png_options;
using fat_power_cut::put_file;

// The held processes' ids, one after another from this; the second boot
// caps its ids below them.
inline constexpr long HELD_PID_FIRST = 40001;
inline constexpr long NEXT_DAY_PID_MAX = 32768;

// Printed by the first boot's writer once every process is held, and by
// the second's once every call has ended, after a line for each failure.
inline constexpr const char* ALL_HELD = "PELORIN-FAT: tutti fermi";
inline constexpr const char* DAY_OVER = "PELORIN-FAT: giornata finita";

// What a file manager does to a held save's target, in the second boot
// that has one: the picture is deleted, or the one before it is copied
// back over it.
enum class ByFileManager { Deleted, CopiedOver };

struct HeldSave {
    std::string folder;
    std::string target;
    int others = 0;  // files made after the target, so its temporary file
                     // takes a place in another sector
    bool long_names = false;
    uint32_t before = 0, held = 0;
    uint32_t next_day = 0;  // 0: the next day's batch writes it
    ByFileManager file_manager = ByFileManager::Deleted;
};

inline std::vector<HeldSave> held_saves() {
    using enum ByFileManager;
    return {
        {"vecchia", "foto.png", 20, false, 1, 2, 3, Deleted},
        // More than a cluster of entries: the temporary name goes into the
        // folder's second cluster.
        {"molte", "foto.png", 150, false, 11, 12, 13, CopiedOver},
        {"nomi lunghi", "Fotografia della spiaggia al tramonto.png", 12, true, 21, 22, 23,
         CopiedOver},
        {"uscita", "scena_1.png", 16, false, 50, 60, 0, Deleted},
    };
}

inline std::string other_name(int i, bool long_names) {
    return long_names ? "Appunti del viaggio in Sicilia giorno " + std::to_string(i) + ".txt"
                      : "nota_" + std::to_string(100 + i) + ".txt";
}

inline std::string other_text(int i) {
    return "appunto " + std::to_string(i) + "\n";
}

// The batch of the next day converts sorgenti/ into uscita/ over what is
// there: scena_1.png is a held save's target, scena_2.png an older output.
inline constexpr int BATCH_PICTURES = 2;

inline std::string batch_name(int i) {
    return "scena_" + std::to_string(i + 1) + ".png";
}

inline uint32_t source_seed(int i) {
    return 40 + static_cast<uint32_t>(i);
}

// The hand-offs: the one on the stick before, the held one, the next
// day's.
struct Send {
    uint32_t seed;
    const char* svg;
    uint8_t pagina;
};
inline constexpr Send SENDS[] = {
    {3, "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0\"/></svg>\n", 0},
    {6, "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0L9 9\"/></svg>\n", 1},
    {9, "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M9 0L0 9\"/></svg>\n", 2},
};
inline constexpr const char* DRAWING_NAME = "ricamo";

// A folder where a send is held, when, and what the next day does there:
// the start-up tidy alone, or a send after it.
struct HeldSend {
    const char* folder;
    held_writer::Moment held;
    bool sent_again;
};
inline constexpr HeldSend HELD_SENDS[] = {
    {"invio_a", held_writer::Moment::AfterPlaced, false},
    {"invio_b", held_writer::Moment::AfterPlaced, true},
    {"invio_c", held_writer::Moment::BeforePlaced, false},
    {"invio_d", held_writer::Moment::BeforePlaced, true},
};

inline fs::path sent_png(const fs::path& folder) {
    return folder / (handoff_base_name(DRAWING_NAME) + "_preparata.png");
}

inline Result<fs::path> send(const fs::path& folder, const Send& s) {
    return send_to_sibling(folder, DRAWING_NAME, picture(s.seed), std::string(s.svg), s.pagina);
}

// The stick before the first boot's saves. The text of the first failure,
// or nothing.
inline std::string prepare(const fs::path& stick) {
    std::error_code made;
    fs::create_directory(stick / "sorgenti", made);
    if (made) {
        return made.message();
    }
    for (const HeldSave& save : held_saves()) {
        std::error_code ec;
        fs::create_directory(stick / save.folder, ec);
        if (ec) {
            return ec.message();
        }
        std::string failed = put_file(stick / save.folder / save.target, png_bytes(save.before));
        for (int i = 0; i < save.others && failed.empty(); ++i) {
            failed = put_file(stick / save.folder / other_name(i, save.long_names), other_text(i));
        }
        if (!failed.empty()) {
            return failed;
        }
    }
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        std::string failed =
            put_file(stick / "sorgenti" / batch_name(i), png_bytes(source_seed(i)));
        if (failed.empty() && i > 0) {
            failed = put_file(stick / "uscita" / batch_name(i), png_bytes(50 + i));
        }
        if (!failed.empty()) {
            return failed;
        }
    }
    for (const HeldSend& held : HELD_SENDS) {
        Result<fs::path> sent = send(stick / held.folder, SENDS[0]);
        if (!sent) {
            return sent.error();
        }
    }
    return {};
}

// One call of the first boot, to be held in a process of its own: `run`
// makes it, held at `moment` of the file `held_at` taking its name.
struct HeldCall {
    fs::path held_at;
    held_writer::Moment moment;
    std::function<std::string()> run;
};

inline std::vector<HeldCall> held_calls(const fs::path& stick) {
    std::vector<HeldCall> calls;
    for (const HeldSave& save : held_saves()) {
        const fs::path target = stick / save.folder / save.target;
        calls.push_back({target, held_writer::Moment::AfterPlaced, [target, seed = save.held] {
                             Result<fs::path> saved =
                                 save_image_file(picture(seed), target, png_options());
                             return saved ? std::string() : saved.error();
                         }});
    }
    for (const HeldSend& held : HELD_SENDS) {
        const fs::path at = stick / held.folder;
        calls.push_back({sent_png(at), held.held, [at] {
                             Result<fs::path> sent = send(at, SENDS[1]);
                             return sent ? std::string() : sent.error();
                         }});
    }
    return calls;
}

// The files held right after taking their name, by their path inside the
// stick: on a stick mounted plainly each is left under its temporary name
// too.
inline std::vector<std::string> placed_when_held() {
    std::vector<std::string> files;
    for (const HeldSave& save : held_saves()) {
        files.push_back(save.folder + "/" + save.target);
    }
    for (const HeldSend& held : HELD_SENDS) {
        if (held.held == held_writer::Moment::AfterPlaced) {
            files.push_back(std::string(held.folder) + "/" + sent_png("").filename().string());
        }
    }
    return files;
}

// The batch of both days: sorgenti/ into uscita/, over what is there.
inline void convert_sources(const fs::path& stick, std::vector<std::string>& failures) {
    BatchJob job;
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        job.paths.push_back(stick / "sorgenti" / batch_name(i));
    }
    job.save_options = png_options();
    job.output_folder = stick / "uscita";
    job.overwrite = true;
    job.errors = std::make_shared<BatchErrors>();
    job.done = std::make_shared<std::atomic<size_t>>(0);
    batch_convert_job(job);
    for (const std::string& line : job.errors->lines) {
        failures.push_back("uscita: " + line);
    }
}

// What a held save's target holds after the day after.
inline uint32_t day_after_seed(const HeldSave& save) {
    return save.next_day + 1;
}

// The second boot's first day of calls. The text of each failure (every
// call is made).
inline std::vector<std::string> next_day(const fs::path& stick) {
    std::vector<std::string> failures;
    for (const HeldSend& held : HELD_SENDS) {
        if (!held.sent_again) {
            tidy_handoff_folder(stick / held.folder);
        }
    }
    for (const HeldSave& save : held_saves()) {
        if (save.next_day == 0) {
            continue;
        }
        Result<fs::path> saved = save_image_file(picture(save.next_day),
                                                 stick / save.folder / save.target, png_options());
        if (!saved) {
            failures.push_back(save.folder + "/" + save.target + ": " + saved.error());
        }
    }
    convert_sources(stick, failures);
    for (const HeldSend& held : HELD_SENDS) {
        if (!held.sent_again) {
            continue;
        }
        Result<fs::path> sent = send(stick / held.folder, SENDS[2]);
        if (!sent) {
            failures.push_back(std::string(held.folder) + ": " + sent.error());
        }
    }
    return failures;
}

// Hours later again the same names are saved and converted once more: a
// leftover that the first day left, whose storage that day's save freed,
// must be neither read nor removed now. The text of each failure.
inline std::vector<std::string> day_after(const fs::path& stick) {
    std::vector<std::string> failures;
    for (const HeldSave& save : held_saves()) {
        if (save.next_day == 0) {
            continue;
        }
        Result<fs::path> saved = save_image_file(picture(day_after_seed(save)),
                                                 stick / save.folder / save.target, png_options());
        if (!saved) {
            failures.push_back(save.folder + "/" + save.target + ": " + saved.error());
        }
    }
    convert_sources(stick, failures);
    return failures;
}

// What the second boot does before a day's calls.
struct Morning {
    int hours = 0;  // every file on the stick aged by as many hours first
    // Processes bearing the ids of the first boot's held ones run until
    // the day's calls end, as when the system hands those ids out again.
    bool namesakes = false;
    bool file_manager = false;  // see file_manager()
};

// A second boot: its scenario's name for the writer, and what comes
// before next_day and before day_after.
struct SecondBoot {
    const char* scenario;
    Morning mornings[2];
};

inline constexpr SecondBoot A_DAY_LATER = {"giorno_dopo", {{.hours = 1}, {.hours = 1}}};

// The second boots where the targets change while their leftovers are
// young or named for a running process, or before any save looks. "subito"
// comes first: its leftovers must be younger than the age at which a
// sweep takes one for a killed run's.
inline constexpr SecondBoot TARGETS_CHANGED_FIRST[] = {
    {"subito", {{.hours = 0}, {.hours = 3}}},
    {"in_uso", {{.hours = 3, .namesakes = true}, {.hours = 3}}},
    {"gestore_file", {{.hours = 3, .file_manager = true}, {.hours = 3}}},
};

inline const SecondBoot* second_boot(const std::string& scenario) {
    if (scenario == A_DAY_LATER.scenario) {
        return &A_DAY_LATER;
    }
    for (const SecondBoot& boot : TARGETS_CHANGED_FIRST) {
        if (scenario == boot.scenario) {
            return &boot;
        }
    }
    return nullptr;
}

// The photos a file manager copies onto the stick's root, enough to take
// every cluster that its deleting or overwriting the targets freed under
// their leftovers. The root's files come first in fsck's walk: a leftover
// naming their clusters is then the one fsck tells of, not they.
inline constexpr int COPIED_PHOTOS = 8;

inline std::string copied_photo(int i) {
    return "vacanze_" + std::to_string(10 + i) + ".png";
}

inline uint32_t copied_seed(int i) {
    return 70 + static_cast<uint32_t>(i);
}

// A file manager's work, with plain calls, written back as it ends: each
// held save's target deleted or overwritten (ByFileManager), then the
// photos copied. The text of the first failure, or nothing.
inline std::string file_manager(const fs::path& stick) {
    for (const HeldSave& save : held_saves()) {
        const fs::path target = stick / save.folder / save.target;
        std::string failed;
        if (save.file_manager == ByFileManager::Deleted) {
            std::error_code ec;
            failed = fs::remove(target, ec) ? std::string() : "non cancellato: " + target.string();
        } else {
            failed = put_file(target, png_bytes(save.before));
        }
        if (!failed.empty()) {
            return failed;
        }
    }
    for (int i = 0; i < COPIED_PHOTOS; ++i) {
        if (std::string failed = put_file(stick / copied_photo(i), png_bytes(copied_seed(i)));
            !failed.empty()) {
            return failed;
        }
    }
    return {};
}

// The files of a hand-off folder after the send `s`, by their path inside
// the stick.
inline std::map<std::string, std::string> sent_files(const fs::path& stick, const char* folder,
                                                     const Send& s) {
    const fs::path at = stick / folder;
    const std::string base = handoff_base_name(DRAWING_NAME);
    const std::string prefix = std::string(folder) + "/";
    std::map<std::string, std::string> files;
    files[prefix + base + "_preparata.png"] = png_bytes(s.seed);
    files[prefix + base + "_preparata.svg"] = s.svg;
    files[prefix + HANDOFF_RETURN_FILE] = handoff_return_text(
        at / (base + "_preparata.svg"), at / (base + "_preparata.png"), s.pagina);
    files[prefix + HANDOFF_LOCK_FILE] = "";
    return files;
}

// Every file on the stick, by its path inside it, with the bytes it must
// hold once the calls of the second boot `boot` have reported success; but
// for the folders tidied without a send, see tidied_sends.
inline std::map<std::string, std::string> reported_files(const fs::path& stick,
                                                         const SecondBoot& boot) {
    std::map<std::string, std::string> files;
    for (const Morning& morning : boot.mornings) {
        for (int i = 0; morning.file_manager && i < COPIED_PHOTOS; ++i) {
            files[copied_photo(i)] = png_bytes(copied_seed(i));
        }
    }
    for (const HeldSave& save : held_saves()) {
        const std::string folder = save.folder + "/";
        files[folder + save.target] =
            png_bytes(save.next_day != 0 ? day_after_seed(save) : source_seed(0));
        for (int i = 0; i < save.others; ++i) {
            files[folder + other_name(i, save.long_names)] = other_text(i);
        }
    }
    for (int i = 0; i < BATCH_PICTURES; ++i) {
        files["sorgenti/" + batch_name(i)] = png_bytes(source_seed(i));
        files["uscita/" + batch_name(i)] = png_bytes(source_seed(i));
    }
    for (const HeldSend& held : HELD_SENDS) {
        if (held.sent_again) {
            files.merge(sent_files(stick, held.folder, SENDS[2]));
        }
    }
    return files;
}

// What a folder tidied without a send may hold: the send before the held
// one, or the held one, whole.
inline std::vector<std::map<std::string, std::string>> tidied_sends(const fs::path& stick,
                                                                    const char* folder) {
    return {sent_files(stick, folder, SENDS[0]), sent_files(stick, folder, SENDS[1])};
}

}  // namespace pelorin::fat_leftovers
