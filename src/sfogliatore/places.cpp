/*
 * Builds the chooser's list of places: the home folder first, then one entry per personal folder
 * found under home, trying its English name before its Italian one, then the drive places derived
 * from the mount roots.
 */
#include <system_error>

#include "src/base/path_text.h"
#include "src/formati/formati.h"
#include "src/sfogliatore/file_chooser.h"

namespace pelorin {

namespace {

struct PlaceGroup {
    const char* label;
    std::vector<const char*> candidates;  // first existing one wins
};

const std::vector<PlaceGroup> PLACE_GROUPS = {
    {"Desktop", {"Desktop", "Scrivania"}},
    {"Immagini", {"Pictures", "Immagini"}},
    {"Documenti", {"Documents", "Documenti"}},
    {"Download", {"Downloads", "Scaricati"}},
    {"Dropbox", {"Dropbox"}},
};

// Follows symlinks, and any error, such as a missing path or denied access, reads as false instead
// of throwing.
bool is_directory_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

std::vector<Place> collect_places(const fs::path& home, const std::vector<MountRoot>& mount_roots) {
    std::vector<Place> places;
    places.push_back({"Cartella personale", home});
    for (const PlaceGroup& group : PLACE_GROUPS) {
        for (const char* candidate : group.candidates) {
            fs::path path = home / path_from_text(candidate);
            if (is_directory_followed(path)) {
                places.push_back({group.label, path});
                // Stopping at the first hit keeps at most one entry per group, so Desktop wins
                // over Scrivania.
                break;
            }
        }
    }
    std::vector<Place> drives = drive_places(mount_roots);
    places.insert(places.end(), drives.begin(), drives.end());
    return places;
}

}  // namespace pelorin
