#pragma once

// Several files replaced as one, the last one announcing the others to a
// reader. A journal beside them, written before the first name changes,
// names the new files waiting under temporary names and a second name
// (kept_beside) of each older file. Then the announcement goes, every
// other name is replaced in one step each (it never goes missing), and the
// announcing file taking its name is the commit: from then on the new files
// are out. A failure before it brings every older file back; a run that
// ends half way is finished by the next (recover_replacement): back to the
// older files whole before the commit, forward after it. The announcement
// is never there beside files of another write.
//
// A caller holds the folder's lock (folder_lock.h) around both calls, so
// that no two writers and no writer and recovery ever meet;
// shared_folder.h runs them, with the sweeps, in the order below.
//
// Recovery and the sweep of leftovers (remove_leftovers_of, temp_names.h)
// are safe together by one rule: what a journal names goes only with that
// journal in hand. The new files' temporary names tell a recovery whether
// the announcement took its name, so none goes while a journal that names
// it may still be read: the sweep runs only once no journal is at its name.
// The older files' second names may hold the only copy of what the folder
// announced, so none goes but by the run that committed or the recovery
// that finished its journal; a second name whose journal is lost waits for
// a later replacement to commit. A journal that cannot be used (unreadable,
// cut short, of another kind, or naming files that are not the caller's)
// is never a reason to remove anything: it stays, or is set aside whole.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

// What is replaced at a name: the file a link there leads to, as a save
// replaces it, or the name itself (a link goes, not what it names).
enum class AsideOf { Followed, Name };

struct FileReplacement {
    std::filesystem::path target;
    std::optional<std::string_view> bytes;  // none: the older file only goes
    AsideOf what = AsideOf::Followed;
    std::string failure;        // the message's start when the new file fails
    std::string aside_failure;  // the same when the older file cannot go
};

// Replaces every target, or none; the last one announces the others and
// must have bytes. `journal` is the journal's path. After a failure the
// error names, after the failure itself, each older file that could not go
// back and the name it is kept under; the journal then stays for the next
// run to finish. A flush that fails once the announcement has its name
// leaves the new files out (a reader may have taken them) and the journal
// with the older files' second names for the next run; the error says they
// may not be on the disk.
Result<Done> replace_files(const std::filesystem::path& journal,
                           const std::vector<FileReplacement>& files);

// What recover_replacement found at the journal's name.
enum class Recovery {
    Done,      // no journal, or its replacement finished: nothing waits
    Unusable,  // a journal it may not act on; nothing was touched
    Busy,      // a journal another program holds now; nothing was touched
};

// Finishes a replacement that a run left in `journal`: ended half way,
// killed, or unable to put the older files back. Acts only on a whole
// journal of this kind whose targets `ours` accepts (see names_only_ours,
// journal_names.h); any other is Unusable and stays. The error text when
// the replacement cannot be finished, and then the journal stays too.
Result<Recovery> recover_replacement(
    const std::filesystem::path& journal,
    const std::function<bool(const std::string& target_name)>& ours);

// Moves an unusable journal whole to a free name beside it,
// "<journal name>.<token>.scartato", which no run reads and no sweep
// removes: it stops no later replacement and stays for a person to look
// at. Gives that name.
Result<std::filesystem::path> set_journal_aside(const std::filesystem::path& journal);

}  // namespace pelorin
