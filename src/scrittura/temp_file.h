#pragma once

// Writing a file whole or not at all. The bytes go to a new file beside the
// target, created exclusively under a name no one else uses (so never an
// existing file, a symbolic link or a FIFO planted there), and a rename then
// moves it over the target. Every failure removes the temporary file.
// The file is flushed to disk before the rename, and again at its new name
// after it, then the folders (flush_folder_of): once reported written, it
// is on the disk at its name, and a flush that fails makes the write fail
// though the name has changed. A replaced file's permissions, group and
// access ACL pass to the new one, but never more access than it gave; a
// file the user may not write is refused; a symbolic link at the target is
// kept and the file it names replaced (where the system itself would
// follow it); temporary files that killed runs left for the same target
// are removed on the way, but never one whose removal could free what the
// target uses (see shared_storage.h, and StaleTemps for a run of many
// writes).

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/result.h"

namespace pelorin {

struct StaleTemps;

// The refusal to replace a file that no one, or not this user, may write.
inline constexpr const char* READ_ONLY_TEXT = "il file è di sola lettura";
// A disk that takes no writes at all: a locked SD card, or a stick its
// driver turned read-only after an error.
inline constexpr const char* READ_ONLY_DISK_TEXT = "il disco è di sola lettura";

// Whether the bytes reach the disk before the rename, and the file at its
// new name and the folder after it. A flush waits for whatever else the
// system is writing, so only a file that is worth nothing after a power cut
// goes without.
enum class DiskFlush { Yes, No };

// Writes `bytes` to a new temporary file in the target's folder (after
// following a link there), named by temp_file_name(), with the replaced
// file's permission bits, or `mode` before the umask for a new file. Gives
// its path, or the error text (and then nothing is left behind).
// The target's leftovers are looked for in the folder's listing: without
// `stale` the folder is listed for this write, as suits a single save; a
// run of writes passes its own StaleTemps, which lists each folder once.
Result<std::filesystem::path> write_temp_file(const std::filesystem::path& target,
                                              std::string_view bytes, mode_t mode = 0666,
                                              DiskFlush flush = DiskFlush::Yes,
                                              StaleTemps* stale = nullptr);
// Whether a file already at the target may be replaced. Keep refuses one
// that is there when the rename happens, whatever was checked before.
enum class Existing { Replace, Keep };

// Renames `temp` over `target`; on failure removes `temp` and gives the
// system's error text. With Existing::Keep a file at the target stays and
// the error is the system's "file exists". A flush that fails after the
// rename is a failure too, with `temp` at the target's name.
Result<Done> move_temp_over(const std::filesystem::path& temp, const std::filesystem::path& target,
                            DiskFlush flush = DiskFlush::Yes,
                            Existing existing = Existing::Replace);
// The file a save at `target` replaces or makes: on Linux, where a link
// there leads; the error text when that cannot be told.
Result<std::filesystem::path> file_a_save_replaces(const std::filesystem::path& target);
// Removes a temporary file that will not be used; failures are ignored.
void discard_temp_file(const std::filesystem::path& temp);
// What write_temp_file would refuse at `target` before writing a byte (a
// file this user may not replace gives READ_ONLY_TEXT), asked alone, so a
// caller can stop before anything changes.
Result<Done> check_replaceable(const std::filesystem::path& target);

// A rename that happened. `unflushed` says why the file at its new name,
// or its folder, may not be on the disk (empty: it is).
struct Renamed {
    std::string unflushed;
};
// Renames `from` over `to` in one step, replacing what is there, then
// flushes the file at its new name and the folders (flush_folder_of). A
// failure is a rename that did not happen or may not have: `from` stays
// where it was then (unlike move_temp_over).
Result<Renamed> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes the file at `file`, then its folders (flush_folder_of): for a
// file that took its name without a flush of this run's.
Result<Done> flush_at_name(const std::filesystem::path& file);
// A second name `kept` beside what is at `file`, which is not followed (a
// link is kept as a link): a hard link, or a copy where the file system has
// none; on Windows always a copy, which no reader holding the file keeps
// from going. A copy is on disk when this returns. Never replaces anything
// at `kept`.
Result<Done> keep_beside(const std::filesystem::path& file, const std::filesystem::path& kept);
// Removes the name (a link goes, not what it names); done when nothing is
// there.
Result<Done> remove_name(const std::filesystem::path& path);
// Whether this user may rename or remove the name itself: a sticky folder
// everyone may write (/tmp) keeps other users' files from it. Asked before
// anything changes; done when nothing is there.
Result<Done> check_name_changeable(const std::filesystem::path& path);
// Whether anything is at the name, links not followed; false only when the
// system says nothing is there.
Result<bool> name_taken(const std::filesystem::path& path);
// The entries made or changed in the folder of `file` reach the disk, and
// so do those of the folders above it up to the volume's root where the
// file system keeps a folder's new entries with its parent (FAT, exFAT):
// a folder made since the disk was plugged in is written only with the
// folder above it. A folder that cannot be flushed (the file system or
// this user cannot) is no failure; a flush that fails is.
Result<Done> flush_folder_of(const std::filesystem::path& file);
// Whether another program holds the file at `path` so that it can be
// neither read nor removed now (on Windows a scanner or a backup; on Linux
// never), once the retries a move gets are over.
Result<bool> held_by_another_program(const std::filesystem::path& path);

// Both steps: the target is replaced whole, or left as it was.
Result<Done> write_file_whole(const std::filesystem::path& target, std::string_view bytes,
                              mode_t mode = 0666, DiskFlush flush = DiskFlush::Yes,
                              Existing existing = Existing::Replace, StaleTemps* stale = nullptr);

}  // namespace pelorin
