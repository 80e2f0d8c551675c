#pragma once

// Several files replaced as one. Every new file is written under its
// temporary name first; then every older file is set aside, the last one
// first; only once all of them are do the new ones take their names, the
// last one last. The last file announces the others to a reader, so it is
// never there beside files of another write: after a failure the older
// files go back, the last one last and only once every other one is back.
// Nothing that takes one of the names meanwhile is ever replaced.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/result.h"
#include "src/base/temp_file.h"

namespace pelorin {

struct FileReplacement {
    std::filesystem::path target;
    std::optional<std::string_view> bytes;  // none: the older file only goes
    AsideOf what = AsideOf::Followed;
    std::string failure;        // the message's start when the new file fails
    std::string aside_failure;  // the same when the older file cannot go
};

// Replaces every target, or none. After a failure the error names, after
// the failure itself, each older file that could not go back and the name
// it is kept under.
Result<Done> replace_files(const std::vector<FileReplacement>& files);

// Puts back the older files that a replace_files of `targets` (the last
// announcing the others) left set aside in a run that has ended: killed
// half way, or unable to put them back. Each goes back where its name is
// free, the announcing one only once every other file set aside with it
// is back; the rest stay where they are, never removed.
void put_back_set_aside_files(const std::vector<std::filesystem::path>& targets);

}  // namespace pelorin
