#pragma once

// The journal of a replacement of several files (replace_files.h): written
// whole before the first name changes and removed once the replacement is
// over, it tells a later run how to finish one that ended half way. One line
// a file: its place, where the older file is kept, where the new one waits.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct JournalEntry {
    std::filesystem::path target;               // the name that changes
    std::optional<std::filesystem::path> kept;  // the older file's second name
    std::optional<std::filesystem::path> temp;  // the new file; none: the older one only goes
    auto operator<=>(const JournalEntry&) const = default;
};

// The last entry is the announcing one: its new file taking its name is the
// point from which the replacement counts as done. Files in `folder`, the
// journal's own, are written by name, so the folder may move as a whole.
std::string journal_text(const std::filesystem::path& folder,
                         const std::vector<JournalEntry>& entries);
// None for a text that is no whole journal of this kind.
std::optional<std::vector<JournalEntry>> read_journal(const std::filesystem::path& folder,
                                                      const std::string& text);

}  // namespace pelorin
