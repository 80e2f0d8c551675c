#pragma once

// A folder whose files several programs replace as one (replace_files.h),
// every run in the order the rule there asks: take the folder's lock; finish
// what an ended run left, or stop at a journal that cannot be used, set
// aside whole, or that another program holds; sweep the temporary files only
// after a recovery that finished; replace; and sweep the older files'
// second names only once the replacement went through.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/base/result.h"
#include "src/scrittura/replace_files.h"

namespace pelorin {

struct SharedFolder {
    std::filesystem::path folder;
    std::string lock_name;     // kept there for good
    std::string journal_name;  // there while a run replaces, or after one ended half way
    // The names the runs write there, the journal's among them.
    std::function<bool(const std::string& name)> ours;
};

// What the caller tells its user when the order stops a run. Each "{}" is
// filled in turn with the text the comment names.
struct SharedFolderTexts {
    std::string busy;           // another run keeps the lock past the wait
    std::string unlocked;       // the lock cannot be taken: why
    std::string unfinished;     // an ended run cannot be finished: why
    std::string journal_held;   // another program holds the journal: its path
    std::string journal_aside;  // an unusable journal set aside: where it went
    std::string journal_stuck;  // one that cannot be set aside either: its path, why
};

// Replaces `files` in the folder (as replace_files, the last announcing)
// in that order, waiting up to `wait` for the lock. `before` runs under the
// lock once the folder is in order and before anything changes: its failure
// stops the run as it is.
Result<Done> replace_in_shared_folder(const SharedFolder& shared, const SharedFolderTexts& texts,
                                      std::chrono::milliseconds wait,
                                      const std::function<Result<Done>()>& before,
                                      const std::vector<FileReplacement>& files);

// At start: when an ended run left something in the folder and no other run
// holds it now, that run is finished and the temporary files go; a journal
// that cannot be used, or that another program holds, stays for the next run.
void tidy_shared_folder(const SharedFolder& shared);

}  // namespace pelorin
