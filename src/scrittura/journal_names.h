#pragma once

// Which journal a recovery may act on (replace_files.h). A journal is only
// a file in the folder: whoever may write there may have put it there, so
// it is followed only where it names the caller's own files, each with its
// own second and temporary names beside it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/scrittura/replace_journal.h"

namespace pelorin {

// Whether every entry of the journal at `journal` names, once, a target
// `ours` accepts: a name in the journal's folder (not the journal's own),
// or the file a link at such a name leads to now, as a save follows it;
// and whether its older file's second name and its new file's temporary
// name are that target's (set_aside_name, temp_file_name), beside it.
bool names_only_ours(const std::filesystem::path& journal, const std::vector<JournalEntry>& entries,
                     const std::function<bool(const std::string& name)>& ours);

}  // namespace pelorin
