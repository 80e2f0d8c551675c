#pragma once

// What kind of volume a file lies on, where it decides how the program
// writes or cleans up there.

#include <linux/magic.h>
#include <sys/statfs.h>

namespace pelorin {

enum class VolumeKind {
    // FAT and exFAT keep apart what other file systems change in one step:
    // a rename writes two folder entries, each with its own flush, and a
    // folder made since the volume was mounted is tied to the folder above.
    Fat,
    Memory,  // tmpfs: a file's storage is its inode's alone
    Other,
};

// The kind of volume the open file or folder `fd` lies on; Other when the
// system cannot say.
inline VolumeKind volume_kind(int fd) {
    struct statfs fs_info {};
    if (::fstatfs(fd, &fs_info) != 0) {
        return VolumeKind::Other;
    }
    switch (fs_info.f_type) {
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
            return VolumeKind::Fat;
        case TMPFS_MAGIC:
            return VolumeKind::Memory;
        default:
            return VolumeKind::Other;
    }
}

}  // namespace pelorin
