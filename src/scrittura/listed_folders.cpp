/*
 * Builds and updates the per-folder listings a batch keeps. Each listing holds its names twice: as
 * a set for exact lookups, and grouped by key so a differently spelled name still finds the names
 * the folder lists for it.
 */
#include "src/scrittura/listed_folders.h"

#include "src/base/path_text.h"

namespace pelorin {

namespace fs = std::filesystem;

fs::path listing_folder(const fs::path& path) {
    const fs::path folder = path.parent_path();
    // A bare name such as "a.txt" has an empty parent, which becomes ".", so listing and lookup
    // use the same map key.
    return folder.empty() ? fs::path(u8".") : folder;
}

// Each name goes into both indexes; names sharing a key stay in listing order under it.
ListedFolder listed_folder_of(const std::vector<std::string>& names, const NameKey& key) {
    ListedFolder folder;
    for (const std::string& name : names) {
        folder.names.insert(name);
        folder.by_key[key(name)].push_back(name);
    }
    return folder;
}

std::vector<std::string> names_listed_as(const ListedFolder& folder, const std::string& name,
                                         const NameKey& key) {
    if (folder.names.count(name) != 0) {
        return {name};
    }
    auto alike = folder.by_key.find(key(name));
    return alike == folder.by_key.end() ? std::vector<std::string>{} : alike->second;
}

void note_made_name(ListedFolders& listed, const fs::path& path, const NameKey& key) {
    auto known = listed.folders.find(listing_folder(path));
    if (known == listed.folders.end()) {
        return;
    }
    const std::string name = path_to_text(path.filename());
    // The insert reports false for a name already present, so noting the same name twice leaves
    // its key's list unchanged.
    if (known->second.names.insert(name).second) {
        known->second.by_key[key(name)].push_back(name);
    }
}

}  // namespace pelorin
