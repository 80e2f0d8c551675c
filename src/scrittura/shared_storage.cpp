#include "src/scrittura/shared_storage.h"

#include "src/scrittura/storage_facts.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

using Kind = NameFacts::Kind;

// Whether the regular file `left` may start on the storage of the regular
// file `kept` now.
bool may_share(const fs::path& leftover, const NameFacts& left, const fs::path& target,
               const NameFacts& kept, Leftover kind) {
    if (left.size == 0 || left.volume != kept.volume) {
        return false;  // no storage of its own, or none of the target's
    }
    // Another link to the same file: its storage stays with the target's
    // name. A count of one is no link, whatever the number (a FUSE driver
    // may number files by their first cluster).
    if (left.id == kept.id && left.links > 1) {
        return false;
    }
    if (left.place && kept.place) {
        return *left.place == *kept.place;
    }
    if (kind == Leftover::SecondName) {
        return false;
    }
    // Two entries of one file carry its size and time; a copy or a rewrite
    // of the same bytes does not.
    if (left.size != kept.size || left.written != kept.written) {
        return false;
    }
    const std::optional<bool> same = same_bytes(leftover, left, target, kept);
    return !same || *same;
}

}  // namespace

bool leftover_may_go(const fs::path& leftover, const std::optional<fs::path>& target,
                     Leftover kind) {
    const NameFacts left = look_at_name(leftover);
    if (left.kind == Kind::NoFile) {
        return true;  // nothing of any file's storage at that name
    }
    if (left.kind == Kind::Unknown || left.marked) {
        return false;
    }
    if (!left.storage_told && kind == Leftover::Temporary) {
        return false;  // it may once have shared its target's storage
    }
    if (!target) {
        return true;
    }
    const NameFacts kept = look_at_name(*target);
    if (kept.kind != Kind::File) {
        return kept.kind == Kind::NoFile;
    }
    if (may_share(leftover, left, *target, kept, kind)) {
        mark_apart(leftover);
        return false;
    }
    return true;
}

Result<bool> remove_leftover(const fs::path& leftover, const std::optional<fs::path>& target,
                             Leftover kind) {
    if (!leftover_may_go(leftover, target, kind)) {
        return false;
    }
    Result<Done> gone = remove_name(leftover);
    if (!gone) {
        return Result<bool>::failure(gone.error());
    }
    return true;
}

bool holds_targets_storage(const fs::path& leftover, const fs::path& target) {
    const NameFacts left = look_at_name(leftover);
    if (left.marked) {
        return true;  // found so before: not a byte of it is read
    }
    const NameFacts kept = look_at_name(target);
    if (left.kind == Kind::Unknown || kept.kind == Kind::Unknown) {
        return true;
    }
    if (left.kind == Kind::NoFile || kept.kind == Kind::NoFile) {
        return false;
    }
    if (!may_share(leftover, left, target, kept, Leftover::Temporary)) {
        return false;
    }
    mark_apart(leftover);
    return true;
}

bool kept_apart(const fs::path& leftover) {
    return look_at_name(leftover).marked;
}

}  // namespace pelorin
