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
// that no two writers and no writer and recovery ever meet.

#include <filesystem>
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
// run to finish.
Result<Done> replace_files(const std::filesystem::path& journal,
                           const std::vector<FileReplacement>& files);

// Finishes a replacement that a run left in `journal`: ended half way,
// killed, or unable to put the older files back. Done when there was none
// or it is finished; the error text when it cannot be, and then the journal
// stays.
Result<Done> recover_replacement(const std::filesystem::path& journal);

}  // namespace pelorin
