#pragma once

// The file chooser's places that belong to the system, one form per system.

#include <filesystem>
#include <string>
#include <vector>

namespace pelorin {

// One entry of the places column.
struct Place {
    std::string label;
    std::filesystem::path path;
};

// Folders whose sub-folders are mounted drives (Linux). Under a per-user
// root the drives sit one level deeper (/media/<user>/<drive>).
struct MountRoot {
    std::filesystem::path path;
    bool per_user = false;
};
inline const std::vector<MountRoot> MOUNT_ROOTS = {
    {u8"/media", true}, {u8"/mnt", false}, {u8"/Volumes", false}};

// The places after the home folder's. Linux: "Disco (/)" and the drives
// mounted under `mount_roots`. Windows: "Disco X:" for each drive from C to
// Z, in letter order, whose root ("X:" and a backslash) answers; A and B
// are never asked, as asking a floppy drive stalls (`mount_roots` plays no
// part).
std::vector<Place> drive_places(const std::vector<MountRoot>& mount_roots = MOUNT_ROOTS);

}  // namespace pelorin
