#pragma once

// The names of the temporary files the writers leave beside their target
// while they work: "<target name>.<pid>-<n>-<clock>.tmp". The process id in
// the name lets a later run find the files of a run that was killed.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// The longest file name the file systems we write to accept, in bytes.
inline constexpr size_t FILE_NAME_MAX = 255;

// "<pid>-<counter>-<4 hex digits>" for this process.
std::string temp_token(long pid, unsigned counter, unsigned clock_bits);

// This process's next token: its id, a counter and the clock's low bits,
// unique within the process and unlikely to meet another writer's name.
std::string next_temp_token();

// The temporary name for `target_name` with `token`. A long target name is
// shortened, on a UTF-8 character boundary, so the whole fits FILE_NAME_MAX,
// and marked with a hash of the whole: two targets never share a name.
std::string temp_file_name(const std::string& target_name, const std::string& token);

// The process id in a temporary name made by temp_file_name; none for any
// other name. With `target_name`, only the temporary names of that target.
std::optional<long> temp_file_pid(const std::string& name);
std::optional<long> temp_file_pid(const std::string& name, const std::string& target_name);

// The name an older file takes while a write sets it aside:
// "<target name>.<token>.old", shortened as temp_file_name shortens. It
// keeps its own modification time there, so it is told from a leftover by
// its name alone, and the files set aside for one write share the token.
std::string set_aside_name(const std::string& target_name, const std::string& token);

struct TokenName {
    long pid = 0;
    std::string token;
    // The target's name, or none when the name may have been shortened.
    std::optional<std::string> target_name;
    bool set_aside = false;  // made by set_aside_name, not temp_file_name
};
// What a name made by temp_file_name or set_aside_name tells; none for any
// other name.
std::optional<TokenName> read_leftover_name(const std::string& name);

// Removes the temporary files in `folder` whose process no longer runs and
// that no one has written for some minutes: of the target named
// `target_name` only, or of every target when none is given. Only regular
// files are removed, and never an older file set aside nor one that
// shared_storage.h keeps (on FAT, none); failures are ignored.
void remove_stale_temp_files(const std::filesystem::path& folder,
                             const std::optional<std::string>& target_name = std::nullopt);

// Whether remove_leftovers_of takes the older files set aside too. A set-aside
// file may be the only copy of a file that was announced: see
// replace_files.h for when it may go.
enum class SetAside { Stay, Go };

// Removes from `folder`, whatever their age, the temporary files (and with
// SetAside::Go the set-aside ones) of the targets `ours` accepts whose
// process no longer runs or is this one: for a caller holding the lock
// under which every write of those targets runs, so none of them is in use.
// Only files and links go, and no file that shared_storage.h keeps;
// failures are ignored. Whether any was found.
bool remove_leftovers_of(const std::filesystem::path& folder,
                         const std::function<bool(const std::string& target_name)>& ours,
                         SetAside set_aside);
// The leftovers a run of writes (a batch, the files of one hand-off) may
// meet, so that each folder is listed once for the whole run rather than
// once per write. Owned by the run; one thread at a time.
struct StaleTemps {
    struct Folder {
        // Temporary files by the target name their name holds whole...
        std::map<std::string, std::vector<std::filesystem::path>> by_target;
        // ...and those whose name is long enough that it may have been cut.
        std::vector<std::filesystem::path> long_names;
    };
    std::map<std::filesystem::path, Folder> folders;
};

// remove_stale_temp_files(folder, target_name) for a write of that run:
// the folder is listed the first time the run meets it, and each write
// takes its target's leftovers from that listing. A leftover that appears
// later waits for a later run or a single save.
void remove_stale_temp_files(StaleTemps& stale, const std::filesystem::path& folder,
                             const std::string& target_name);

}  // namespace pelorin
