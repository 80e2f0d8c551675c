/*
 * Lists the file chooser's drive places on Linux: the root disk, then the folders found under each
 * mount root in the given order. A per-user root such as /media lists the folders one level
 * deeper. Every failure to read a folder silently skips it.
 */
#include "src/app/piattaforma/places_list.h"

#include <system_error>

#include "src/formati/formati.h"

namespace pelorin {

namespace {

void add_mounts(std::vector<Place>& places, const fs::path& root, bool per_user_layout) {
    std::error_code ec;
    // A mount root that is missing or unreadable adds nothing.
    fs::directory_iterator it(root, ec);
    if (ec) {
        return;
    }
    // The error-reporting increment avoids throwing; an error mid-listing keeps the places already
    // found.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        fs::path entry = root / it->path().filename();
        std::error_code dir_ec;
        // Files and entries whose type cannot be read are skipped.
        if (!fs::is_directory(entry, dir_ec)) {
            continue;
        }
        std::vector<fs::path> inner = collect_folder_entries(entry);
        // /media/u/USB gives the place "USB"; an empty /media/u gives the place "u" itself, as it
        // does under a root that is not per-user.
        if (per_user_layout && !inner.empty()) {
            // /media/<user>/<drive>: the drives are the places.
            for (const fs::path& drive : inner) {
                places.push_back({file_stem_string(drive), drive});
            }
        } else {
            places.push_back({file_stem_string(entry), entry});
        }
    }
}

}  // namespace

std::vector<Place> drive_places(const std::vector<MountRoot>& mount_roots) {
    std::vector<Place> places;
    places.push_back({"Disco (/)", fs::path("/")});
    for (const MountRoot& root : mount_roots) {
        add_mounts(places, root.path, root.per_user);
    }
    return places;
}

}  // namespace pelorin
