#include <system_error>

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

bool is_directory_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void add_mounts(std::vector<Place>& places, const fs::path& root, bool per_user_layout) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) {
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        fs::path entry = root / it->path().filename();
        if (!is_directory_followed(entry)) {
            continue;
        }
        std::vector<fs::path> inner = collect_folder_entries(entry);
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

std::vector<Place> collect_places(const fs::path& home, const std::vector<MountRoot>& mount_roots) {
    std::vector<Place> places;
    places.push_back({"Cartella personale", home});
    for (const PlaceGroup& group : PLACE_GROUPS) {
        for (const char* candidate : group.candidates) {
            fs::path path = home / candidate;
            if (is_directory_followed(path)) {
                places.push_back({group.label, path});
                break;
            }
        }
    }
    places.push_back({"Disco (/)", fs::path("/")});
    for (const MountRoot& root : mount_roots) {
        add_mounts(places, root.path, root.per_user);
    }
    return places;
}

}  // namespace pelorin
