#pragma once

// The entry names of folders as one run of writes (a batch) has listed
// them, with the names it has made there since, so that asking after the
// names of many files costs one listing per folder rather than one per file.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

// What the names a folder takes for one entry have in common, and no other
// names: for a folder that ignores case, the name in one letter case.
using NameKey = std::function<std::string(std::string_view name)>;

struct ListedFolder {
    std::unordered_set<std::string> names;
    // The names of each key, in listing order.
    std::unordered_map<std::string, std::vector<std::string>> by_key;
};

// Owned by the run; one thread at a time.
struct ListedFolders {
    std::map<std::filesystem::path, ListedFolder> folders;
};

// The folder a path's last component is listed in ("." for a bare name).
std::filesystem::path listing_folder(const std::filesystem::path& path);

// A folder's listing, indexed by `key`.
ListedFolder listed_folder_of(const std::vector<std::string>& names, const NameKey& key);

// The names under which `folder` lists `name`: the name itself when it is
// listed so, else the names listed with its key; empty when none is.
std::vector<std::string> names_listed_as(const ListedFolder& folder, const std::string& name,
                                         const NameKey& key);

// A name the run has made at `path`, added to its folder's listing when the
// run keeps one; a folder not listed yet will show it when it is.
void note_made_name(ListedFolders& listed, const std::filesystem::path& path, const NameKey& key);

// The names under which a path's folder lists the entry its last component
// reaches, for folders that ignore case: the name itself when it is listed
// so, else the listed names with the name's `key` (the folder is read
// through, as it may number each spelling of a name apart) or, on Windows,
// the name the system's own lookup finds. Empty when none is listed; a
// listing that fails gives the system's error text. On Linux the answer
// comes from the listing `listed` keeps for the run: a folder is listed the
// first time, and again only when the name is listed under no spelling
// (another program made it meanwhile). Windows looks each name up and
// lists nothing.
Result<std::vector<std::string>> listed_names_of(const std::filesystem::path& path,
                                                 const NameKey& key, ListedFolders& listed);

}  // namespace pelorin
