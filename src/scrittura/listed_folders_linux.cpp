/*
 * Lists the entry names of a folder and answers lookups of one name from a listing cached per
 * folder in `listed`. listed_names_of asks the cached listing first, through names_listed_as with
 * the caller's key. Only when that gives nothing does it read the whole folder with readdir and
 * store a fresh listing in place of the old one.
 */
#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "src/scrittura/listed_folders.h"

namespace pelorin {

namespace {

// Every entry name of a folder, without "." and ".."; the system's error
// text when it cannot be read through.
Result<std::vector<std::string>> every_entry_name(const std::filesystem::path& folder) {
    using Names = Result<std::vector<std::string>>;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return Names::failure(std::strerror(errno));
    }
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error, so errno, cleared before each
        // call, is the only way to tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string_view listed = entry->d_name;
        if (listed != "." && listed != "..") {
            names.emplace_back(listed);
        }
    }
    // Saved before closedir, which may change errno.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        return Names::failure(std::strerror(err));
    }
    return names;
}

}  // namespace

Result<std::vector<std::string>> listed_names_of(const std::filesystem::path& path,
                                                 const NameKey& key, ListedFolders& listed) {
    const std::filesystem::path folder = listing_folder(path);
    const std::string name = path.filename().native();
    auto known = listed.folders.find(folder);
    if (known != listed.folders.end()) {
        std::vector<std::string> names = names_listed_as(known->second, name, key);
        // An empty answer is not trusted: the folder is read again, so an entry made since the
        // listing was taken is still found.
        if (!names.empty()) {
            return names;
        }
    }
    Result<std::vector<std::string>> all = every_entry_name(folder);
    if (!all) {
        // A failed read leaves the cached listing as it was.
        return all;
    }
    // insert_or_assign replaces a stale listing of the same folder.
    known = listed.folders.insert_or_assign(folder, listed_folder_of(all.value(), key)).first;
    return names_listed_as(known->second, name, key);
}

}  // namespace pelorin
