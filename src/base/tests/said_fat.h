#pragma once

// Folders that say they are FAT, for the test headers that stand in for
// fstatfs (failing_calls.h, watched_calls.h): a file or folder whose path
// starts with fat_under() is said to lie on FAT.

#include <linux/magic.h>
#include <sys/statfs.h>

#include <string>

namespace pelorin::test_support {

// Empty: no folder says so.
inline std::string& fat_under() {
    static std::string root;
    return root;
}

// What fstatfs found of the file or folder at `path`, as said.
inline void say_fat_under(const std::string& path, struct statfs* info) {
    const std::string& root = fat_under();
    if (!root.empty() && path.starts_with(root)) {
        info->f_type = MSDOS_SUPER_MAGIC;
    }
}

}  // namespace pelorin::test_support
