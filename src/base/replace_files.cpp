#include "src/base/replace_files.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "src/base/error_text.h"
#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/process_alive.h"
#include "src/base/temp_names.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// One name being replaced: the new file waiting under its temporary name
// (none when the older file only goes), and the older file once set aside.
struct Step {
    const FileReplacement& file;
    fs::path temp;
    std::optional<SetAside> older;
    std::optional<fs::path> placed;  // where the new file went
};

std::string quoted_name(const fs::path& path) {
    return "«" + lossy_path_text(path.filename()) + "»";
}

std::string kept_text(const SetAside& older) {
    return "è in «" + lossy_path_text(older.aside) + "»";
}

// Back to the older files: every new one goes and every older one returns
// to its name, the last one only once all others are back, as it announces
// them. Gives what could not be undone, for the message.
std::string undo(std::vector<Step>& steps) {
    std::string notes;
    bool others_back = true;
    for (size_t i = 0; i < steps.size(); ++i) {
        Step& step = steps[i];
        if (!step.temp.empty() && !step.placed) {
            discard_temp_file(step.temp);
        }
        if (step.placed) {
            std::error_code ec;
            fs::remove(*step.placed, ec);
            if (ec) {
                others_back = false;
                notes += ". Il nuovo file " + quoted_name(*step.placed) +
                         " non è stato tolto: " + error_text(ec);
            }
        }
        if (!step.older) {
            continue;
        }
        const bool announcing = i + 1 == steps.size();
        if (announcing && !others_back) {
            notes += ". Il file precedente " + quoted_name(step.older->from) +
                     " resta da parte, perché gli altri non sono tutti tornati: " +
                     kept_text(*step.older);
            continue;
        }
        Result<Done> back = put_back(*step.older);
        if (!back) {
            others_back = false;
            notes += ". Il file precedente " + quoted_name(step.older->from) +
                     " non è tornato al suo posto (" + back.error() +
                     "): " + kept_text(*step.older);
        }
    }
    return notes;
}

}  // namespace

Result<Done> replace_files(const std::vector<FileReplacement>& files) {
    std::vector<Step> steps;
    steps.reserve(files.size());
    for (const FileReplacement& file : files) {
        steps.push_back(Step{file, {}, std::nullopt, std::nullopt});
    }
    auto fail = [&steps](const std::string& what, const std::string& why) {
        std::string notes = undo(steps);
        return Result<Done>::failure(what + why + notes);
    };
    for (Step& step : steps) {
        if (!step.file.bytes) {
            continue;
        }
        Result<fs::path> temp = write_temp_file(step.file.target, *step.file.bytes);
        if (!temp) {
            return fail(step.file.failure, temp.error());
        }
        step.temp = temp.value();
    }
    // One token for all, so that a later run can tell which older files
    // were set aside together.
    const std::string token = next_temp_token();
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        Result<std::optional<SetAside>> aside =
            move_aside(step->file.target, step->file.what, token);
        if (!aside) {
            return fail(step->file.aside_failure, aside.error());
        }
        step->older = aside.value();
    }
    for (Step& step : steps) {
        if (step.temp.empty()) {
            continue;
        }
        // The names are free now; whatever appears there meanwhile stays.
        Result<fs::path> place = file_a_save_replaces(step.file.target);
        Result<Done> moved =
            place ? move_temp_over(step.temp, place.value(), DiskFlush::Yes, Existing::Keep)
                  : Result<Done>::failure(place.error());
        if (!moved) {
            if (place) {
                step.temp.clear();  // the move removed it
            }
            return fail(step.file.failure, moved.error());
        }
        step.placed = place.value();
    }
    for (const Step& step : steps) {
        if (step.older) {
            discard_temp_file(step.older->aside);
        }
    }
    return Done{};
}

void put_back_set_aside_files(const std::vector<fs::path>& targets) {
    if (targets.empty()) {
        return;
    }
    // Each target's name, and the file a link there leads to: an older file
    // is set aside beside the one or the other.
    std::vector<fs::path> names;
    for (const fs::path& target : targets) {
        names.push_back(target);
        Result<fs::path> real = file_a_save_replaces(target);
        if (real && real.value() != target) {
            names.push_back(real.value());
        }
    }
    const fs::path& announcing = targets.back();
    Result<fs::path> announcing_real = file_a_save_replaces(announcing);
    std::vector<fs::path> folders;
    for (const fs::path& name : names) {
        if (std::find(folders.begin(), folders.end(), name.parent_path()) == folders.end()) {
            folders.push_back(name.parent_path());
        }
    }

    struct Member {
        SetAside file;
        bool known = false;  // where it goes back is known
        bool announcing = false;
    };
    std::map<std::string, std::vector<Member>> groups;  // by token
    for (const fs::path& folder : folders) {
        std::optional<std::vector<std::string>> entries = folder_names(folder);
        if (!entries) {
            continue;
        }
        for (const std::string& entry : *entries) {
            std::optional<SetAsideName> read = read_set_aside_name(entry);
            // A live run may still be using it, or putting it back.
            if (!read || process_running(read->pid)) {
                continue;
            }
            Member member;
            member.file.aside = folder / path_from_text(entry);
            std::error_code ec;
            fs::file_status st = fs::symlink_status(member.file.aside, ec);
            if (ec || fs::is_directory(st)) {
                continue;  // no older file of ours
            }
            for (const fs::path& name : names) {
                if (name.parent_path() == folder &&
                    set_aside_name(path_to_text(name.filename()), read->token) == entry) {
                    member.file.from = name;
                    member.known = true;
                }
            }
            if (!member.known && read->target_name) {
                member.file.from = folder / path_from_text(*read->target_name);
                member.known = true;
            }
            member.announcing =
                member.known && (member.file.from == announcing ||
                                 (announcing_real && member.file.from == announcing_real.value()));
            groups[read->token].push_back(member);
        }
    }
    for (const auto& [token, members] : groups) {
        bool others_back = true;
        for (const Member& member : members) {
            if (!member.announcing && (!member.known || !put_back(member.file))) {
                others_back = false;
            }
        }
        for (const Member& member : members) {
            if (member.announcing && others_back) {
                (void)put_back(member.file);
            }
        }
    }
}

}  // namespace pelorin
