#pragma once

// What the system tells of a name, gathered without reading the file's
// bytes: the facts on which shared_storage.h decides about a leftover. One
// form per system; the decisions are written once, there.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pelorin {

struct NameFacts {
    enum class Kind : uint8_t {
        Unknown,  // the look failed: nothing is known of the name
        NoFile,   // nothing there, or no regular file (a folder, a link)
        File,
    };
    Kind kind = Kind::Unknown;
    bool marked = false;  // a regular file no one may write: kept apart before
    uint64_t size = 0;
    uint64_t volume = 0;
    uint64_t id = 0;  // the file's number on its volume
    uint64_t links = 0;
    int64_t written = 0;  // modification time, in the system's own units
    // Whether its file system tells one file's storage from another's, as
    // FIEMAP, file ids or a memory file system's inodes do; FAT, exFAT and
    // FUSE drivers do not.
    bool storage_told = false;
    // Where its storage begins, where told and the file has a place there.
    std::optional<uint64_t> place;
};

// The facts of `path`. A marked file is only looked at from its name: what
// it names may be no one's any more.
NameFacts look_at_name(const std::filesystem::path& path);

// Whether the files looked at as `a` and `b` hold the same bytes; none
// when a read fails or another file has taken either name meanwhile.
std::optional<bool> same_bytes(const std::filesystem::path& a, const NameFacts& facts_a,
                               const std::filesystem::path& b, const NameFacts& facts_b);

// Marks the regular file at `path` as one no one may write, on the disk.
// Only its entry is written: what it names is never read or changed.
void mark_apart(const std::filesystem::path& path);

}  // namespace pelorin
