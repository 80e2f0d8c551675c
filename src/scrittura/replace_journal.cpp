/*
 * Turns a list of journal entries into text and reads that text back. journal_text writes a fixed
 * first line, then one line per entry with three tab-separated fields, then a fixed last line.
 * Each field is an escaped path: a path directly in `folder` is written by its file name, and any
 * other path is made absolute. read_journal checks the frame line by line, unescapes each field,
 * and joins relative names to `folder`. It rejects the whole text if any part fails.
 */
#include "src/scrittura/replace_journal.h"

#include <system_error>

#include "src/base/path_text.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

constexpr const char* FIRST_LINE = "sostituzione 1";
constexpr const char* LAST_LINE = "fine";

// A path may hold any byte but NUL: tabs, line ends and the escape itself
// are written as escapes. One in `folder` is written by its name, any other
// whole from its root.
std::string escaped(const fs::path& folder, const fs::path& path) {
    std::string out;
    std::error_code ec;
    // When fs::absolute fails, the path is written exactly as given.
    fs::path written = path.parent_path() == folder ? path.filename() : fs::absolute(path, ec);
    if (ec) {
        written = path;
    }
    for (char c : path_to_text(written)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// This reverses escaped(). A backslash at the very end, or followed by a letter other than those
// four, rejects the field. An empty result is also rejected, because an empty field means "no
// path". Example: the text "a\tb" (backslash then t) becomes "a<TAB>b" and is returned as
// folder/"a<TAB>b".
std::optional<fs::path> unescaped(const fs::path& folder, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    if (out.empty()) {
        return std::nullopt;
    }
    fs::path path = path_from_text(out);
    return path.has_root_path() ? path : folder / path;
}

// The outer empty value means the field is malformed. An inner empty value means the field was
// empty, which is allowed for kept and temp.
std::optional<std::optional<fs::path>> optional_path(const fs::path& folder,
                                                     const std::string& field) {
    if (field.empty()) {
        return std::optional<fs::path>();
    }
    std::optional<fs::path> path = unescaped(folder, field);
    if (!path) {
        return std::nullopt;
    }
    return path;
}

// Empty parts are kept. For example, "x\n" splits into {"x", ""}, so a text ending in a newline
// always yields an empty last part.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(at, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string journal_text(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    std::string text = std::string(FIRST_LINE) + "\n";
    for (const JournalEntry& e : entries) {
        // No path is empty, so an empty field stands for none.
        text += escaped(folder, e.target) + "\t" + (e.kept ? escaped(folder, *e.kept) : "") + "\t" +
                (e.temp ? escaped(folder, *e.temp) : "") + "\n";
    }
    return text + LAST_LINE + "\n";
}

std::optional<std::vector<JournalEntry>> read_journal(const fs::path& folder,
                                                      const std::string& text) {
    std::vector<std::string> lines = split(text, '\n');
    // The first line, the entries, the last line and the empty rest after it.
    if (lines.size() < 4 || lines.front() != FIRST_LINE || lines.back() != "" ||
        lines[lines.size() - 2] != LAST_LINE) {
        return std::nullopt;
    }
    std::vector<JournalEntry> entries;
    // Requiring at least four lines leaves at least one entry line. That makes entries.back()
    // below valid, and it means an entry list written empty never reads back.
    for (size_t i = 1; i + 2 < lines.size(); ++i) {
        std::vector<std::string> fields = split(lines[i], '\t');
        // Tabs inside paths are escaped, so a well-formed line has exactly two tabs.
        if (fields.size() != 3) {
            return std::nullopt;
        }
        std::optional<fs::path> target = unescaped(folder, fields[0]);
        auto kept = optional_path(folder, fields[1]);
        auto temp = optional_path(folder, fields[2]);
        if (!target || !kept || !temp) {
            return std::nullopt;
        }
        entries.push_back({*target, *kept, *temp});
    }
    // The announcing file is always a new one.
    if (!entries.back().temp) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace pelorin
