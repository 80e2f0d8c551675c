#include "src/scrittura/journal_names.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/result.h"
#include "src/scrittura/temp_file.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// The name of `path` when it is an entry of `folder` itself: not ".", "..",
// nor a path through another folder.
std::optional<std::string> name_in(const fs::path& folder, const fs::path& path) {
    const std::string name = path_to_text(path.filename());
    if (path.parent_path() != folder || name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ec_a;
    std::error_code ec_b;
    const fs::path whole_a = fs::absolute(a, ec_a);
    const fs::path whole_b = fs::absolute(b, ec_b);
    return ec_a || ec_b ? a == b : whole_a == whole_b;
}

using NameMaker = std::string (*)(const std::string& target_name, const std::string& token);

// Whether `side` is the name `make` gives `target` with the token `side`
// holds, in the target's folder.
bool beside(const fs::path& target, const fs::path& side, NameMaker make) {
    if (side.parent_path() != target.parent_path()) {
        return false;
    }
    const std::string name = path_to_text(side.filename());
    std::optional<TokenName> read = read_leftover_name(name);
    return read && make(path_to_text(target.filename()), read->token) == name;
}

}  // namespace

bool names_only_ours(const fs::path& journal, const std::vector<JournalEntry>& entries,
                     const std::function<bool(const std::string& name)>& ours) {
    const fs::path folder = journal.parent_path();
    const std::string journal_name = path_to_text(journal.filename());
    auto our_name = [&](const std::string& name) { return name != journal_name && ours(name); };
    // The files that links at our names lead to, looked for only when an
    // entry names a file that is not one of the folder's own.
    std::optional<std::vector<fs::path>> linked;
    auto reached_by_link = [&](const fs::path& target) {
        if (!linked) {
            linked.emplace();
            std::vector<std::string> names = folder_names(folder.empty() ? fs::path(u8".") : folder)
                                                 .value_or(std::vector<std::string>{});
            for (const std::string& name : names) {
                const fs::path at = folder / path_from_text(name);
                Result<fs::path> file =
                    our_name(name) ? file_a_save_replaces(at) : Result<fs::path>(at);
                if (file && file.value() != at) {
                    linked->push_back(file.value());
                }
            }
        }
        return std::any_of(linked->begin(), linked->end(),
                           [&](const fs::path& file) { return same_file_path(file, target); });
    };
    std::vector<fs::path> targets;
    for (const JournalEntry& e : entries) {
        std::optional<std::string> name = name_in(folder, e.target);
        if (!(name && our_name(*name)) && !reached_by_link(e.target)) {
            return false;
        }
        if (std::find(targets.begin(), targets.end(), e.target) != targets.end()) {
            return false;
        }
        targets.push_back(e.target);
        if ((e.kept && !beside(e.target, *e.kept, set_aside_name)) ||
            (e.temp && !beside(e.target, *e.temp, temp_file_name))) {
            return false;
        }
    }
    return true;
}

}  // namespace pelorin
