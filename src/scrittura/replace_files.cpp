#include "src/scrittura/replace_files.h"

#include <algorithm>
#include <system_error>

#include "src/base/error_text.h"
#include "src/base/path_text.h"
#include "src/scrittura/journal_names.h"
#include "src/scrittura/replace_journal.h"
#include "src/scrittura/shared_storage.h"
#include "src/scrittura/small_file.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<JournalEntry>;

std::string quoted_name(const fs::path& path) {
    return "«" + lossy_path_text(path.filename()) + "»";
}

std::string kept_text(const fs::path& kept) {
    return "è in «" + lossy_path_text(kept) + "»";
}

std::string folder_unflushed_text(const fs::path& file, const std::string& why) {
    return "Cartella «" + lossy_path_text(file.parent_path()) + "» non scritta sul disco: " + why;
}

// Flushes each folder where `pick` of an entry names a file, once; stops at
// the first that fails.
template <class Pick>
Result<Done> flush_folders(const Entries& entries, Pick pick) {
    std::vector<fs::path> folders;
    for (const JournalEntry& e : entries) {
        if (std::optional<fs::path> file = pick(e)) {
            fs::path folder = file->parent_path();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
                if (Result<Done> flushed = flush_folder_of(*file); !flushed) {
                    return Result<Done>::failure(folder_unflushed_text(*file, flushed.error()));
                }
            }
        }
    }
    return Done{};
}

std::optional<fs::path> target_of(const JournalEntry& e) {
    return e.target;
}

std::optional<fs::path> kept_of(const JournalEntry& e) {
    return e.kept;
}

// Whose names a clear removes: this run's, which it made itself, or those
// of a run that ended half way, which a power cut may have left on the same
// storage as their targets (see shared_storage.h).
enum class Whose { ThisRun, Ended };

// What a clear could not do: a name that stays (and with it the journal),
// or the flush that failed after the removals.
struct Cleared {
    std::string left;
    std::string unflushed;
    std::string error() const { return left.empty() ? unflushed : left; }
};

// Removes what is left of a replacement that is over, the kept files and
// (when some may wait still) the temporary ones, then the journal, which
// stays while anything else does.
Cleared clear(const fs::path& journal, const Entries& entries, bool temps, Whose whose) {
    Cleared cleared;
    auto remove = [&](const fs::path& name, const fs::path& target, Leftover kind) {
        std::string error;
        if (whose == Whose::Ended) {
            Result<bool> removed = remove_leftover(name, target, kind);
            error = removed ? std::string() : removed.error();
        } else {
            Result<Done> removed = remove_name(name);
            error = removed ? std::string() : removed.error();
        }
        if (!error.empty() && cleared.left.empty()) {
            cleared.left = quoted_name(name) + " non si toglie: " + error;
        }
    };
    for (const JournalEntry& e : entries) {
        if (e.kept) {
            remove(*e.kept, e.target, Leftover::SecondName);
        }
        if (temps && e.temp) {
            remove(*e.temp, e.target, Leftover::Temporary);
        }
    }
    if (cleared.left.empty()) {
        if (Result<Done> gone = remove_name(journal); !gone) {
            cleared.left = quoted_name(journal) + " non si toglie: " + gone.error();
        }
    }
    // Their going reaches the disk now: on FAT their clusters are free at
    // once, and the next flush of any file there writes that, while their
    // entries, unflushed, would still name those clusters.
    Result<Done> flushed = flush_folders(entries, target_of);
    if (flushed) {
        flushed = flush_folder_of(journal);
        if (!flushed) {
            cleared.unflushed = folder_unflushed_text(journal, flushed.error());
        }
    } else {
        cleared.unflushed = flushed.error();
    }
    return cleared;
}

// Whether the new file of `e` waits under its temporary name still. On FAT
// a rename writes the new entry with the file and drops the old one with
// the folder: a power cut between the two leaves the temporary name beside
// the target, on the same storage. That rename happened; the temporary name
// is kept apart for good (shared_storage.h), since putting the older file
// back frees what it names.
Result<bool> new_file_waiting(const JournalEntry& e, Whose whose) {
    if (!e.temp) {
        return false;
    }
    Result<bool> waiting = name_taken(*e.temp);
    if (!waiting || !waiting.value() || whose == Whose::ThisRun) {
        return waiting;
    }
    Result<bool> target = name_taken(e.target);
    if (!target) {
        return Result<bool>::failure(target.error());
    }
    return !(target.value() && holds_targets_storage(*e.temp, e.target));
}

// Whether the name of `e` changed, told by the names alone, as they tell it
// to this run and to a later one alike: the new file left its temporary
// name, or the older file left the name.
Result<bool> name_changed(const JournalEntry& e, Whose whose) {
    if (e.temp) {
        Result<bool> waiting = new_file_waiting(e, whose);
        if (!waiting || !waiting.value()) {
            return waiting ? Result<bool>(true) : Result<bool>::failure(waiting.error());
        }
    }
    if (!e.kept) {
        return false;
    }
    Result<bool> there = name_taken(e.target);
    return there ? Result<bool>(!there.value()) : Result<bool>::failure(there.error());
}

// Back to the older files: every new one goes and every older one returns
// to its name in one step, the announcing one only once all others are
// back. Gives what could not be undone, for the message; the journal stays
// then, for the next run to finish.
std::string roll_back(const fs::path& journal, const Entries& entries, Whose whose) {
    std::string notes;
    bool others_back = true;
    auto note = [&notes, &others_back](const std::string& text) {
        others_back = false;
        notes += ". " + text;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        Result<bool> changed = name_changed(e, whose);
        // A kept name that is gone was put back already, or never made
        // before anything changed: either way the older file is at its name.
        Result<bool> kept = e.kept ? name_taken(*e.kept) : Result<bool>(false);
        if (!changed || !kept) {
            note("Il file " + quoted_name(e.target) +
                 " non si ritrova: " + (changed ? kept.error() : changed.error()));
            continue;
        }
        if (!changed.value() || (e.kept && !kept.value())) {
            continue;
        }
        if (!e.kept) {
            // Nothing was there before: the new file that took the name goes.
            Result<Done> gone = remove_name(e.target);
            if (!gone) {
                note("Il nuovo file " + quoted_name(e.target) +
                     " non è stato tolto: " + gone.error());
            }
            continue;
        }
        if (i + 1 == entries.size()) {
            // The new files taken away are off the disk before the
            // announcement comes back.
            if (Result<Done> flushed = flush_folders(entries, target_of); !flushed) {
                note(flushed.error());
            }
        }
        if (i + 1 == entries.size() && !others_back) {
            notes +=
                ". Il file precedente " + quoted_name(e.target) +
                " resta da parte, perché gli altri non sono tutti tornati: " + kept_text(*e.kept);
            continue;
        }
        Result<Renamed> back = rename_over(*e.kept, e.target);
        if (!back) {
            note("Il file precedente " + quoted_name(e.target) + " non è tornato al suo posto (" +
                 back.error() + "): " + kept_text(*e.kept));
        } else if (!back->unflushed.empty()) {
            note("Il file precedente " + quoted_name(e.target) +
                 " è tornato al suo posto, ma forse non sul disco: " + back->unflushed);
        }
    }
    if (Result<Done> flushed = flush_folders(entries, target_of); !flushed) {
        note(flushed.error());
    }
    if (others_back) {
        if (Cleared cleared = clear(journal, entries, true, whose); !cleared.error().empty()) {
            notes += ". " + cleared.error();
        }
    }
    return notes;
}

// What stops a name before anything changes: a folder there, or a name
// this user may not replace or remove.
Result<Done> check_changeable(const fs::path& real) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(real, ec);
    if (ec && st.type() != fs::file_type::not_found) {
        return Result<Done>::failure(error_text(ec));
    }
    if (fs::is_directory(st)) {
        return Result<Done>::failure(error_text(std::make_error_code(std::errc::is_a_directory)));
    }
    return check_name_changeable(real);
}

// One entry, its new file written under a temporary name: nothing else
// changes yet.
Result<JournalEntry> prepared_entry(const FileReplacement& file, const std::string& token,
                                    StaleTemps& stale, std::string& failure) {
    Result<fs::path> real = file.what == AsideOf::Followed ? file_a_save_replaces(file.target)
                                                           : Result<fs::path>(file.target);
    Result<bool> older = real ? name_taken(real.value()) : Result<bool>::failure(real.error());
    Result<Done> fits =
        older ? check_changeable(real.value()) : Result<Done>::failure(older.error());
    if (!fits) {
        failure = file.aside_failure;
        return Result<JournalEntry>::failure(fits.error());
    }
    JournalEntry entry;
    entry.target = real.value();
    if (older.value()) {
        entry.kept = real.value().parent_path() /
                     path_from_text(set_aside_name(path_to_text(real.value().filename()), token));
    }
    if (file.bytes) {
        Result<fs::path> temp =
            write_temp_file(file.target, *file.bytes, 0666, DiskFlush::Yes, &stale);
        if (!temp) {
            failure = file.failure;
            return Result<JournalEntry>::failure(temp.error());
        }
        entry.temp = temp.value();
    }
    return entry;
}

// Whether the announcing file at `target` is this run's once its temporary
// name is gone: its bytes are there, or nothing is while this run's journal
// still is (a reader took the file at once). A run that finished or undid
// this one removed that journal.
bool announced_by_this_run(const fs::path& target, std::string_view bytes, const fs::path& journal,
                           const std::string& noted) {
    SmallFile at = read_small_file(target, std::max(SMALL_FILE_CAP, bytes.size()));
    if (at.status != SmallFile::Status::Missing) {
        return at.status == SmallFile::Status::Read && at.bytes == bytes;
    }
    SmallFile still = read_small_file(journal, std::max(SMALL_FILE_CAP, noted.size()));
    return still.status == SmallFile::Status::Read && still.bytes == noted;
}

}  // namespace

Result<Done> replace_files(const fs::path& journal, const std::vector<FileReplacement>& files) {
    Entries entries;
    auto discard_temps = [&entries] {
        for (const JournalEntry& e : entries) {
            if (e.temp) {
                discard_temp_file(*e.temp);
            }
        }
    };
    const std::string token = next_temp_token();
    // Each folder is looked at once for what killed writers left.
    StaleTemps stale;
    for (const FileReplacement& file : files) {
        std::string failure;
        Result<JournalEntry> entry = prepared_entry(file, token, stale, failure);
        if (!entry) {
            discard_temps();
            return Result<Done>::failure(failure + entry.error());
        }
        entries.push_back(entry.value());
    }
    const FileReplacement& announcing = files.back();

    // The journal first, then the older files' second names: whatever
    // happens from here on, a later run knows what to undo.
    const std::string noted_text = journal_text(journal.parent_path(), entries);
    Result<Done> noted =
        write_file_whole(journal, noted_text, 0666, DiskFlush::Yes, Existing::Replace, &stale);
    if (!noted) {
        // At its name all the same when only its flush failed: it names
        // nothing that will be there.
        SmallFile left = read_small_file(journal, std::max(SMALL_FILE_CAP, noted_text.size()));
        if (left.status == SmallFile::Status::Read && left.bytes == noted_text) {
            (void)remove_name(journal);
        }
        discard_temps();
        return Result<Done>::failure("Diario «" + lossy_path_text(journal) +
                                     "» non scritto: " + noted.error());
    }
    auto fail = [&](const std::string& what, const std::string& why) {
        return Result<Done>::failure(what + why + roll_back(journal, entries, Whose::ThisRun));
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].kept) {
            continue;
        }
        Result<Done> kept = keep_beside(entries[i].target, *entries[i].kept);
        if (!kept) {
            // That name and the later ones are no one's: the undoing must
            // not take them.
            for (size_t later = i; later < entries.size(); ++later) {
                entries[later].kept.reset();
            }
            return fail(files[i].aside_failure, kept.error());
        }
    }
    if (Result<Done> flushed = flush_folders(entries, kept_of); !flushed) {
        return fail("", flushed.error());
    }

    // The announcement goes first and comes back last: it is never beside
    // files of another write. Every other name changes in one step.
    const JournalEntry& last = entries.back();
    if (last.kept) {
        Result<Done> gone = remove_name(last.target);
        if (!gone) {
            return fail(announcing.aside_failure, gone.error());
        }
        // Off the disk before any other name changes there.
        if (Result<Done> flushed = flush_folder_of(last.target); !flushed) {
            return fail(announcing.aside_failure, flushed.error());
        }
    }
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        if (e.temp) {
            Result<Renamed> placed = rename_over(*e.temp, e.target);
            if (!placed || !placed->unflushed.empty()) {
                return fail(files[i].failure, placed ? placed->unflushed : placed.error());
            }
        } else if (e.kept) {
            if (Result<Done> gone = remove_name(e.target); !gone) {
                return fail(files[i].aside_failure, gone.error());
            }
        }
    }
    // Every other file is on the disk at its name, or gone from it, before
    // the announcement takes its own (each placed one was flushed there).
    if (Result<Done> flushed = flush_folders(entries, target_of); !flushed) {
        return fail("", flushed.error());
    }
    Result<Renamed> placed = rename_over(*last.temp, last.target);
    std::string unflushed;
    if (placed) {
        unflushed = placed->unflushed;
    } else {
        // A rename reported failed may have happened all the same: once the
        // announcement has its name the new files are out.
        Result<bool> waiting = name_taken(*last.temp);
        if (!waiting) {
            return Result<Done>::failure(announcing.failure + placed.error());
        }
        if (waiting.value()) {
            return fail(announcing.failure, placed.error());
        }
        // Gone, yet another run may have undone this one beneath it (its
        // lock file lost its name meanwhile): that run's work stays.
        if (!announced_by_this_run(last.target, *announcing.bytes, journal, noted_text)) {
            return Result<Done>::failure(announcing.failure + placed.error());
        }
        // This run's all the same, but no flush of it has been seen.
        if (Result<Done> flushed = flush_at_name(last.target); !flushed) {
            unflushed = flushed.error();
        }
    }
    if (unflushed.empty()) {
        // A second name that stays is no one's loss: the next send takes it.
        unflushed = clear(journal, entries, false, Whose::ThisRun).unflushed;
    }
    if (!unflushed.empty()) {
        // Out, and a reader may have taken it already: it stays, and so do
        // the journal and the older files' second names, with which the
        // next run finishes this one.
        return Result<Done>::failure(
            quoted_name(last.target) +
            " annuncia i file nuovi, ma potrebbero non essere sul disco: " + unflushed);
    }
    return Done{};
}

Result<Recovery> recover_replacement(const fs::path& journal,
                                     const std::function<bool(const std::string&)>& ours) {
    // One that another program holds is neither read nor acted on now: it
    // may well be whole, and removing it must not fail half way.
    Result<bool> held = held_by_another_program(journal);
    if (!held) {
        return Result<Recovery>::failure(held.error());
    }
    if (held.value()) {
        return Recovery::Busy;
    }
    SmallFile read = read_small_file(journal, SMALL_FILE_CAP, HeldFile::Wait);
    if (read.status == SmallFile::Status::Missing) {
        return Recovery::Done;
    }
    if (read.status != SmallFile::Status::Read) {
        Result<bool> there = name_taken(journal);
        if (!there) {
            return Result<Recovery>::failure(there.error());
        }
        if (!there.value()) {
            return Recovery::Done;
        }
        // Taken meanwhile by another program: busy, not unusable.
        held = held_by_another_program(journal);
        return held && held.value() ? Recovery::Busy : Recovery::Unusable;
    }
    std::optional<Entries> entries = read_journal(journal.parent_path(), read.bytes);
    if (!entries || !names_only_ours(journal, *entries, ours)) {
        return Recovery::Unusable;
    }
    // Over once the announcing file has its name, that is once no new file
    // waits under its temporary name any more.
    bool over = true;
    for (const JournalEntry& e : *entries) {
        Result<bool> waiting = new_file_waiting(e, Whose::Ended);
        if (!waiting) {
            return Result<Recovery>::failure(waiting.error());
        }
        over = over && !waiting.value();
    }
    if (over) {
        if (Cleared cleared = clear(journal, *entries, false, Whose::Ended);
            !cleared.error().empty()) {
            return Result<Recovery>::failure(cleared.error());
        }
        return Recovery::Done;
    }
    std::string notes = roll_back(journal, *entries, Whose::Ended);
    if (!notes.empty()) {
        return Result<Recovery>::failure(notes.substr(2));  // less the leading ". "
    }
    return Recovery::Done;
}

Result<fs::path> set_journal_aside(const fs::path& journal) {
    const std::string name = path_to_text(journal.filename());
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const fs::path aside =
            journal.parent_path() / path_from_text(name + "." + next_temp_token() + ".scartato");
        Result<bool> taken = name_taken(aside);
        if (!taken) {
            return Result<fs::path>::failure(taken.error());
        }
        if (taken.value()) {
            continue;
        }
        // Its new name need not reach the disk: back at its own after a
        // power cut, it is set aside again.
        Result<Renamed> moved = rename_over(journal, aside);
        if (!moved) {
            return Result<fs::path>::failure(moved.error());
        }
        return aside;
    }
    return Result<fs::path>::failure(error_text(std::make_error_code(std::errc::file_exists)));
}

}  // namespace pelorin
