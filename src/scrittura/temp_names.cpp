#include "src/scrittura/temp_names.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/process_alive.h"
#include "src/base/process_id.h"
#include "src/scrittura/shared_storage.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_SUFFIX = ".tmp";
constexpr std::string_view ASIDE_SUFFIX = ".old";
constexpr size_t CLOCK_DIGITS = 4;

// A name and a process id that no longer runs here do not prove a leftover:
// the writer may live where this process cannot see it (a sandbox, a
// container, another computer on a shared folder), or the file may be a
// user's of that shape. A writer's file lasts one save, so only files
// untouched this long are taken for leftovers.
constexpr auto LEFTOVER_AGE = std::chrono::minutes(10);

bool all_digits(const std::string& text, size_t first, size_t last) {
    if (first >= last) {
        return false;
    }
    for (size_t i = first; i < last; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The pid of a token "<pid>-<n>-<hhhh>".
std::optional<long> token_pid(const std::string& token) {
    size_t first_dash = token.find('-');
    size_t second_dash = token.find('-', first_dash == std::string::npos ? 0 : first_dash + 1);
    if (first_dash == std::string::npos || second_dash == std::string::npos ||
        !all_digits(token, 0, first_dash) || first_dash > 10 ||
        !all_digits(token, first_dash + 1, second_dash) ||
        token.size() - second_dash - 1 != CLOCK_DIGITS) {
        return std::nullopt;
    }
    for (size_t i = second_dash + 1; i < token.size(); ++i) {
        if (!is_hex_digit(token[i])) {
            return std::nullopt;
        }
    }
    long long pid = std::stoll(token.substr(0, first_dash));
    if (pid > std::numeric_limits<long>::max()) {
        return std::nullopt;
    }
    return static_cast<long>(pid);
}

// The token of a name ending in `suffix`, and where its "." starts.
std::optional<std::string> name_token(const std::string& name, size_t& dot,
                                      std::string_view suffix = TEMP_SUFFIX) {
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    std::string rest = name.substr(0, name.size() - suffix.size());
    dot = rest.rfind('.');
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    return rest.substr(dot + 1);
}

// What a temporary name starts with before it is cut to fit.
std::string whole_stem(const std::string& target_name) {
    return target_name.empty() ? std::string("file") : target_name;
}

// What a cut name keeps of the whole one: "~" and eight hex digits of its
// FNV-1a hash, so that names differing only past the cut stay apart.
std::string cut_mark(const std::string& whole) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : whole) {
        hash = (hash ^ c) * 16777619u;
    }
    char mark[16];
    std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(hash));
    return mark;
}

// "<target name>.<token><suffix>". When the whole would not fit
// FILE_NAME_MAX, the target's name is cut on a UTF-8 character boundary
// and marked with its hash: a picture and its drawing whose long names
// share the cut part still get names of their own.
std::string name_with_token(const std::string& target_name, const std::string& token,
                            std::string_view suffix) {
    std::string stem = whole_stem(target_name);
    const size_t tail = 1 + token.size() + suffix.size();
    const size_t room = FILE_NAME_MAX > tail ? FILE_NAME_MAX - tail : 1;
    if (stem.size() > room) {
        const std::string mark = cut_mark(stem);
        const size_t keep = room > mark.size() ? room - mark.size() : 1;
        // Never cut inside a character: back off over continuation bytes.
        size_t cut = keep;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut == 0 ? keep : cut);
        stem += mark;
    }
    return stem + "." + token + std::string(suffix);
}

}  // namespace

std::string temp_token(long pid, unsigned counter, unsigned clock_bits) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%u-%04x", pid, counter, clock_bits & 0xFFFFu);
    return text;
}

std::string next_temp_token() {
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return temp_token(static_cast<long>(current_process_id()), counter.fetch_add(1),
                      static_cast<unsigned>(now & 0xFFFF));
}

std::string temp_file_name(const std::string& target_name, const std::string& token) {
    return name_with_token(target_name, token, TEMP_SUFFIX);
}

std::optional<long> temp_file_pid(const std::string& name) {
    size_t dot = 0;
    std::optional<std::string> token = name_token(name, dot);
    if (!token || dot == 0) {
        return std::nullopt;
    }
    return token_pid(*token);
}

std::optional<long> temp_file_pid(const std::string& name, const std::string& target_name) {
    size_t dot = 0;
    std::optional<std::string> token = name_token(name, dot);
    if (!token) {
        return std::nullopt;
    }
    std::optional<long> pid = token_pid(*token);
    // The name this target's writer would have made with that token.
    if (!pid || temp_file_name(target_name, *token) != name) {
        return std::nullopt;
    }
    return pid;
}

std::string set_aside_name(const std::string& target_name, const std::string& token) {
    return name_with_token(target_name, token, ASIDE_SUFFIX);
}

namespace {

std::optional<TokenName> read_token_name(const std::string& name, std::string_view suffix) {
    size_t dot = 0;
    std::optional<std::string> token = name_token(name, dot, suffix);
    if (!token || dot == 0) {
        return std::nullopt;
    }
    std::optional<long> pid = token_pid(*token);
    if (!pid) {
        return std::nullopt;
    }
    TokenName read{*pid, *token, std::nullopt};
    // A name this long may be a longer one cut to fit.
    if (name.size() + 3 < FILE_NAME_MAX) {
        read.target_name = name.substr(0, dot);
    }
    return read;
}

}  // namespace

std::optional<TokenName> read_leftover_name(const std::string& name) {
    std::optional<TokenName> read = read_token_name(name, TEMP_SUFFIX);
    if (read) {
        return read;
    }
    read = read_token_name(name, ASIDE_SUFFIX);
    if (read) {
        read->set_aside = true;
    }
    return read;
}

namespace {

// A listed entry's name as text; none when it has no UTF-8 form, as no
// name of ours lacks one.
std::optional<std::string> entry_name(const fs::path& path) {
    try {
        std::u8string utf8 = path.filename().u8string();
        return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    } catch (...) {
        return std::nullopt;
    }
}

// Removes the temporary file at `path`, named for process `pid` and made
// for `target` (none: for no file named now), when it is a leftover: its
// process no longer runs, it is a regular file and no one has written it
// for LEFTOVER_AGE; and when shared_storage.h lets it go. Whether it is
// gone.
bool remove_if_leftover(const fs::path& path, long pid, const std::optional<fs::path>& target) {
    if (process_running(pid)) {
        return false;
    }
    std::error_code kind_error;
    if (!fs::is_regular_file(fs::symlink_status(path, kind_error))) {
        return false;  // a link, folder or FIFO of that name is someone else's
    }
    std::error_code time_error;
    fs::file_time_type written = fs::last_write_time(path, time_error);
    if (time_error || fs::file_time_type::clock::now() - written < LEFTOVER_AGE) {
        return false;
    }
    Result<bool> removed = remove_leftover(path, target);
    return removed && removed.value();
}

// The target a temporary name of `folder` was made for: the name it holds
// whole, or, for a name that may have been cut, the listed name whose writer
// would have made it. None when no listed name would.
std::optional<fs::path> target_of_temp(const fs::path& folder, const std::string& name,
                                       const std::vector<std::string>& listed) {
    std::optional<TokenName> read = read_leftover_name(name);
    if (!read) {
        return std::nullopt;
    }
    if (read->target_name) {
        return folder / path_from_text(*read->target_name);
    }
    for (const std::string& other : listed) {
        if (temp_file_name(other, read->token) == name) {
            return folder / path_from_text(other);
        }
    }
    return std::nullopt;
}

// The temporary files a folder lists, by the target they were written for.
StaleTemps::Folder listed_temp_files(const fs::path& folder) {
    StaleTemps::Folder found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::optional<std::string> name = entry_name(it->path());
        size_t dot = 0;
        if (!name || !temp_file_pid(*name) || !name_token(*name, dot)) {
            continue;
        }
        // A cut name fills the longest name but for a character's bytes.
        if (name->size() + 3 >= FILE_NAME_MAX) {
            found.long_names.push_back(it->path());
        } else {
            found.by_target[name->substr(0, dot)].push_back(it->path());
        }
    }
    return found;
}

}  // namespace

void remove_stale_temp_files(const fs::path& folder,
                             const std::optional<std::string>& target_name) {
    const fs::path where = folder.empty() ? fs::path(u8".") : folder;
    std::vector<std::string> listed;
    std::error_code ec;
    fs::directory_iterator it(where, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (std::optional<std::string> name = entry_name(it->path())) {
            listed.push_back(*name);
        }
    }
    for (const std::string& name : listed) {
        std::optional<long> pid =
            target_name ? temp_file_pid(name, *target_name) : temp_file_pid(name);
        if (pid) {
            remove_if_leftover(where / path_from_text(name), *pid,
                               target_name ? where / path_from_text(*target_name)
                                           : target_of_temp(where, name, listed));
        }
    }
}

bool remove_leftovers_of(const fs::path& folder,
                         const std::function<bool(const std::string& target_name)>& ours,
                         SetAside set_aside) {
    std::optional<std::vector<std::string>> names = folder_names(folder);
    if (!names) {
        return false;
    }
    const long self = static_cast<long>(current_process_id());
    bool found = false;
    for (const std::string& name : *names) {
        std::optional<TokenName> read = read_leftover_name(name);
        if (!read || !read->target_name || !ours(*read->target_name) ||
            (read->set_aside && set_aside == SetAside::Stay) ||
            (read->pid != self && process_running(read->pid))) {
            continue;
        }
        found = true;
        const fs::path path = folder / path_from_text(name);
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(path, ec)) && !ec) {
            (void)remove_leftover(path, folder / path_from_text(*read->target_name),
                                  read->set_aside ? Leftover::SecondName : Leftover::Temporary);
        }
    }
    return found;
}

void remove_stale_temp_files(StaleTemps& stale, const fs::path& folder,
                             const std::string& target_name) {
    const fs::path where = folder.empty() ? fs::path(u8".") : folder;
    auto known = stale.folders.find(where);
    if (known == stale.folders.end()) {
        known = stale.folders.emplace(where, listed_temp_files(where)).first;
    }
    const fs::path target = where / path_from_text(target_name);
    auto remove_of_target = [&target_name, &target](std::vector<fs::path>& paths) {
        std::erase_if(paths, [&target_name, &target](const fs::path& path) {
            std::optional<std::string> name = entry_name(path);
            std::optional<long> pid = name ? temp_file_pid(*name, target_name) : std::nullopt;
            return pid && remove_if_leftover(path, *pid, target);
        });
    };
    auto whole = known->second.by_target.find(whole_stem(target_name));
    if (whole != known->second.by_target.end()) {
        remove_of_target(whole->second);
    }
    remove_of_target(known->second.long_names);
}

}  // namespace pelorin
