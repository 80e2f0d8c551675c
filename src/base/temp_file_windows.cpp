#include "src/base/temp_file.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/temp_names.h"
#include "src/base/win32_windows.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// The attribute is read from the name itself, not from what a link there
// leads to: the move replaces the name. A failed look is no answer.
Result<bool> is_read_only_file(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        if (error_means_absent(err)) {
            return false;
        }
        return Result<bool>::failure(windows_error_text(err));
    }
    return (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// READ_ONLY_TEXT for a read-only file, the error text when it cannot be told.
Result<Done> check_not_read_only(const fs::path& path) {
    Result<bool> read_only = is_read_only_file(path);
    if (!read_only) {
        return Result<Done>::failure(read_only.error());
    }
    if (read_only.value()) {
        return Result<Done>::failure(READ_ONLY_TEXT);
    }
    return Done{};
}

// After a refused move: whether the target is read-only, as far as can be told.
bool seen_read_only(const fs::path& path) {
    Result<bool> read_only = is_read_only_file(path);
    return read_only && read_only.value();
}

std::string write_all(HANDLE h, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, want, &n, nullptr)) {
            return windows_error_text(GetLastError());
        }
        done += n;
    }
    return {};
}

// A scanner or indexer that has just opened the target holds it for a
// moment; the move is tried again a few times before giving up.
bool is_passing_refusal(DWORD err) {
    return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
           err == ERROR_ACCESS_DENIED;
}

}  // namespace

Result<fs::path> write_temp_file(const fs::path& target, std::string_view bytes, mode_t,
                                 DiskFlush flush, StaleTemps* stale) {
    if (Result<Done> may = check_not_read_only(target); !may) {
        return Result<fs::path>::failure(may.error());
    }
    fs::path folder = target.parent_path();
    std::string name = path_to_text(target.filename());
    if (name.empty()) {
        name = "file";
    }
    if (stale != nullptr) {
        remove_stale_temp_files(*stale, folder, name);
    } else {
        remove_stale_temp_files(folder, name);
    }
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        fs::path temp = folder / path_from_text(temp_file_name(name, next_temp_token()));
        // CREATE_NEW fails on anything at the name, a link or junction
        // included, so nothing planted there is ever opened or followed.
        OwnedHandle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h.valid()) {
            DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
                continue;  // someone's file or link: another name
            }
            return Result<fs::path>::failure(windows_error_text(err));
        }
        std::string error = write_all(h.get(), bytes);
        if (error.empty() && flush == DiskFlush::Yes && !FlushFileBuffers(h.get())) {
            error = windows_error_text(GetLastError());
        }
        if (!h.reset() && error.empty()) {
            error = windows_error_text(GetLastError());
        }
        if (!error.empty()) {
            DeleteFileW(temp.c_str());
            return Result<fs::path>::failure(error);
        }
        return temp;
    }
    return Result<fs::path>::failure(windows_error_text(ERROR_FILE_EXISTS));
}

Result<Done> move_temp_over(const fs::path& temp, const fs::path& target, DiskFlush flush,
                            Existing existing) {
    if (Result<Done> may = check_not_read_only(target); !may) {
        DeleteFileW(temp.c_str());
        return may;
    }
    const DWORD through = flush == DiskFlush::Yes ? MOVEFILE_WRITE_THROUGH : 0;
    // Without MOVEFILE_REPLACE_EXISTING a file at the target stays.
    const DWORD replace = existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    constexpr int ATTEMPTS = 5;
    DWORD err = ERROR_SUCCESS;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), replace | through)) {
            return Done{};
        }
        err = GetLastError();
        if (!is_passing_refusal(err) || seen_read_only(target)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt));
    }
    bool read_only = err == ERROR_ACCESS_DENIED && seen_read_only(target);
    DeleteFileW(temp.c_str());
    return Result<Done>::failure(read_only ? READ_ONLY_TEXT : windows_error_text(err));
}

Result<fs::path> file_a_save_replaces(const fs::path& target) {
    return target;
}

void discard_temp_file(const fs::path& temp) {
    DeleteFileW(temp.c_str());
}

Result<Done> check_replaceable(const fs::path& target) {
    return check_not_read_only(target);
}

// A file the reader holds open cannot be renamed: the move aside fails and
// the caller stops before anything changed. A save replaces the name
// itself here, so both kinds take the name aside.
Result<std::optional<SetAside>> move_aside(const fs::path& target, AsideOf,
                                           const std::string& token, DiskFlush flush) {
    using Aside = Result<std::optional<SetAside>>;
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        if (error_means_absent(err)) {
            return Aside(std::nullopt);
        }
        return Aside::failure(windows_error_text(err));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // What the move over it would meet.
        return Aside::failure(windows_error_text(ERROR_ACCESS_DENIED));
    }
    std::string name = path_to_text(target.filename());
    if (name.empty()) {
        name = "file";
    }
    const DWORD through = flush == DiskFlush::Yes ? MOVEFILE_WRITE_THROUGH : 0;
    constexpr int ATTEMPTS = 5;
    DWORD err = ERROR_SUCCESS;
    // The files set aside for one write share the token while its name is free.
    std::string name_token = token.empty() ? next_temp_token() : token;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        fs::path aside = target.parent_path() / path_from_text(set_aside_name(name, name_token));
        // Without MOVEFILE_REPLACE_EXISTING: nothing at that name is replaced.
        if (MoveFileExW(target.c_str(), aside.c_str(), through)) {
            return Aside(std::optional<SetAside>(SetAside{target, aside}));
        }
        err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
            name_token = next_temp_token();
        } else if (is_passing_refusal(err)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt));
        } else {
            break;
        }
    }
    return Aside::failure(windows_error_text(err));
}

Result<Done> put_back(const SetAside& file) {
    constexpr int ATTEMPTS = 5;
    DWORD err = ERROR_SUCCESS;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // Without MOVEFILE_REPLACE_EXISTING: a file that took the name stays.
        if (MoveFileExW(file.aside.c_str(), file.from.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return Done{};
        }
        err = GetLastError();
        if (!is_passing_refusal(err)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt));
    }
    return Result<Done>::failure(windows_error_text(err));
}

}  // namespace pelorin
