#pragma once

// Whether a leftover name may go without freeing what a named file uses.
// On FAT a rename changes two folder entries, each written by its own
// flush; a power cut between the two leaves the temporary name and the
// target on the same clusters, and removing the one frees the other's: a
// later write takes them and the target loses its bytes. Once the target
// has changed (saved again, deleted, or copied over, by this program or by
// another), its clusters are free or someone else's, and removing the
// leftover, or reading it, meets clusters that are not its own: the driver
// turns the disk read-only, or a file copied in meanwhile loses its bytes.
//
// So where the file system cannot tell one file's storage from another's
// (FAT, exFAT, FUSE drivers: neither FIEMAP nor file ids answer), no later
// look can tell whether a leftover once shared its target's clusters, and
// no sweep removes a leftover temporary name, whatever its age, process or
// target: it stays until a disk check or the user removes it. A write
// still removes its own temporary file before any rename happened: that
// shares nothing. Where storage can be told, a leftover goes unless it
// starts on its target's storage (then it stays, kept apart for good: see
// kept_apart).
//
// Callers keep only their own rules of age and process; this file alone
// answers whether a leftover may go.

#include <filesystem>
#include <optional>

#include "src/base/result.h"

namespace pelorin {

// What a leftover name holds: a new file under its temporary name, or an
// older file's second name, which where there are no hard links is a copy
// of it, with its bytes by design (and so is told from a second entry of
// its target only where storage can be told).
enum class Leftover { Temporary, SecondName };

// Whether a sweep may remove the name `leftover` that a write of `target`
// left (none: a name whose target cannot be told). Always yes when the
// name holds no regular file; never when a look fails or the leftover was
// kept apart before; otherwise as above. A leftover found to start on its
// target's storage is kept apart on the way.
bool leftover_may_go(const std::filesystem::path& leftover,
                     const std::optional<std::filesystem::path>& target,
                     Leftover kind = Leftover::Temporary);

// Removes `leftover` when leftover_may_go allows it. Whether it went; the
// error text when the removal fails.
Result<bool> remove_leftover(const std::filesystem::path& leftover,
                             const std::optional<std::filesystem::path>& target,
                             Leftover kind = Leftover::Temporary);

// Whether the temporary name `leftover` may be its target's own file under
// a second entry now, as a cut between a rename's two entry writes leaves
// it: for a recovery that must know whether that rename happened, asked
// while nothing has changed the target since. Where storage cannot be told
// a leftover with its target's size, time and bytes counts as such (two
// entries of one file bear its time; a copy or a rewrite does not); so
// does one that cannot be looked at. One found so is kept apart.
bool holds_targets_storage(const std::filesystem::path& leftover,
                           const std::filesystem::path& target);

// Whether the leftover was kept apart: marked, on the disk, as a file no one
// may write. Once its target is replaced its storage is free, and the mark
// alone, read from the name, keeps every later look from reading or
// removing it.
bool kept_apart(const std::filesystem::path& leftover);

}  // namespace pelorin
