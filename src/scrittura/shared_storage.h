#pragma once

// Whether removing a leftover name could free what a named file uses. On
// FAT a rename changes two folder entries, each written by its own flush; a
// power cut between the two leaves the temporary name and the target on the
// same clusters, and removing the one would free the other's: a later
// write would take them and the target lose its bytes.

#include <filesystem>

#include "src/base/result.h"

namespace pelorin {

// What a leftover name holds: a new file under its temporary name, or an
// older file's second name, which where there are no hard links is a copy
// of it, with its bytes by design.
enum class Leftover { Temporary, SecondName };

// True when removing the name `leftover` might free storage that the file
// at `target` uses: both are regular files that start on the same storage
// (their first extents on Linux, their file ids where the file system's
// tell files apart on Windows) or, where that cannot be told, a temporary
// name bears the target's modification time and bytes (a copy kept as a
// second name bears the bytes anyway, and so is told only where the storage
// is); or a look at either fails; or the leftover was found so before
// (kept_apart). False when either name holds no regular file, the leftover
// is empty, or it is another link to the target's own file (removing it
// frees nothing).
bool removal_may_free(const std::filesystem::path& leftover, const std::filesystem::path& target,
                      Leftover kind = Leftover::Temporary);

// Marks a leftover that removal_may_free kept as one no one may write, on
// the disk: once its target is replaced, its storage is free and no longer
// the target's, and a later removal, or a read, would meet clusters that
// are no one's (on FAT the driver then turns the disk read-only). The mark
// alone, read from the name, keeps every later sweep away from it.
void keep_apart(const std::filesystem::path& leftover);

// Whether the leftover bears that mark, from its name's metadata alone.
bool kept_apart(const std::filesystem::path& leftover);

// Removes the name `leftover` of a write to `target`, unless that might free
// what the target uses: then the name stays, kept apart, harmless until a
// disk check mends it. Whether it went; the error text when the removal
// fails.
Result<bool> remove_leftover(const std::filesystem::path& leftover,
                             const std::filesystem::path& target,
                             Leftover kind = Leftover::Temporary);

}  // namespace pelorin
