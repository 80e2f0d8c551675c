#pragma once

// FAT and exFAT keep what other file systems change in one step apart: a
// rename writes two folder entries, each with its own flush, and a folder
// made since the volume was mounted is tied to the folder above it.

#include <linux/magic.h>
#include <sys/statfs.h>

namespace pelorin {

// Whether the open file or folder `fd` lies on a FAT or exFAT volume.
inline bool on_fat_volume(int fd) {
    struct statfs fs_info {};
    return ::fstatfs(fd, &fs_info) == 0 &&
           (fs_info.f_type == MSDOS_SUPER_MAGIC || fs_info.f_type == EXFAT_SUPER_MAGIC);
}

}  // namespace pelorin
