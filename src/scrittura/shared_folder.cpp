#include "src/scrittura/shared_folder.h"

#include <algorithm>
#include <optional>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/scrittura/folder_lock.h"
#include "src/scrittura/temp_names.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// `text` with each "{}" filled in turn by `fills`.
std::string filled(std::string text, const std::vector<std::string>& fills) {
    size_t at = 0;
    for (const std::string& fill : fills) {
        at = text.find("{}", at);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, fill);
        at += fill.size();
    }
    return text;
}

fs::path journal_of(const SharedFolder& shared) {
    return shared.folder / path_from_text(shared.journal_name);
}

fs::path lock_of(const SharedFolder& shared) {
    return shared.folder / path_from_text(shared.lock_name);
}

// Under the folder's lock: a run that ended half way is finished, back to
// the one before it or forward to itself, and the temporary files ended
// runs left go. Their second names wait for a run to go through; so does
// everything while a journal is left unused.
Result<Recovery> tidy_locked(const SharedFolder& shared) {
    Result<Recovery> recovered = recover_replacement(journal_of(shared), shared.ours);
    if (recovered && recovered.value() == Recovery::Done) {
        remove_leftovers_of(shared.folder, shared.ours, SetAside::Stay);
    }
    return recovered;
}

}  // namespace

Result<Done> replace_in_shared_folder(const SharedFolder& shared, const SharedFolderTexts& texts,
                                      std::chrono::milliseconds wait,
                                      const std::function<Result<Done>()>& before,
                                      const std::vector<FileReplacement>& files) {
    Result<FolderLock> lock = lock_folder(lock_of(shared), wait);
    if (!lock) {
        return Result<Done>::failure(
            lock.error() == FOLDER_BUSY_TEXT ? texts.busy : filled(texts.unlocked, {lock.error()}));
    }
    Result<Recovery> tidy = tidy_locked(shared);
    if (!tidy) {
        return Result<Done>::failure(filled(texts.unfinished, {tidy.error()}));
    }
    const std::string journal = lossy_path_text(journal_of(shared));
    if (tidy.value() == Recovery::Busy) {
        return Result<Done>::failure(filled(texts.journal_held, {journal}));
    }
    // Not a journal a run wrote whole for this folder: it goes aside, as it
    // is, and this run stops there so the user hears of it.
    if (tidy.value() == Recovery::Unusable) {
        Result<fs::path> aside = set_journal_aside(journal_of(shared));
        if (!aside) {
            return Result<Done>::failure(filled(texts.journal_stuck, {journal, aside.error()}));
        }
        return Result<Done>::failure(filled(texts.journal_aside, {lossy_path_text(aside.value())}));
    }
    if (Result<Done> ready = before(); !ready) {
        return ready;
    }
    Result<Done> replaced = replace_files(journal_of(shared), files);
    if (!replaced) {
        return replaced;
    }
    // This run is out: what ended runs kept aside is no one's any more.
    remove_leftovers_of(shared.folder, shared.ours, SetAside::Go);
    return Done{};
}

void tidy_shared_folder(const SharedFolder& shared) {
    std::optional<std::vector<std::string>> names = folder_names(shared.folder);
    if (!names) {
        return;
    }
    const bool left = std::any_of(names->begin(), names->end(), [&](const std::string& name) {
        std::optional<TokenName> read = read_leftover_name(name);
        return name == shared.journal_name || (read && read->target_name);
    });
    if (!left) {
        return;
    }
    // A run of another window going on now finishes its own work.
    Result<FolderLock> lock = lock_folder(lock_of(shared), std::chrono::milliseconds(0));
    if (!lock) {
        return;
    }
    Result<Recovery> tidy = tidy_locked(shared);
    if (tidy && tidy.value() == Recovery::Done) {
        remove_stale_temp_files(shared.folder);
    }
}

}  // namespace pelorin
