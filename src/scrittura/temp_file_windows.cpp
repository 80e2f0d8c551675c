#include "src/scrittura/temp_file.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/win32_windows.h"
#include "src/scrittura/system_refusals_windows.h"
#include "src/scrittura/temp_names.h"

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

// The refusal of the read-only file at `path`: on a disk that takes no
// writes, where a file system may show every file read-only, the disk's.
std::string read_only_text(const fs::path& path) {
    OwnedHandle h(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD flags = 0;
    if (h.valid() &&
        GetVolumeInformationByHandleW(h.get(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME)) {
        return READ_ONLY_DISK_TEXT;
    }
    return READ_ONLY_TEXT;
}

// READ_ONLY_TEXT for a read-only file, the error text when it cannot be told.
Result<Done> check_not_read_only(const fs::path& path) {
    Result<bool> read_only = is_read_only_file(path);
    if (!read_only) {
        return Result<Done>::failure(read_only.error());
    }
    if (read_only.value()) {
        return Result<Done>::failure(read_only_text(path));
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
            return write_error_text(GetLastError());
        }
        done += n;
    }
    return {};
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
            return Result<fs::path>::failure(write_error_text(err));
        }
        std::string error = write_all(h.get(), bytes);
        if (error.empty() && flush == DiskFlush::Yes && !FlushFileBuffers(h.get())) {
            error = write_error_text(GetLastError());
        }
        if (!h.reset() && error.empty()) {
            error = write_error_text(GetLastError());
        }
        if (!error.empty()) {
            DeleteFileW(temp.c_str());
            return Result<fs::path>::failure(error);
        }
        return temp;
    }
    return Result<fs::path>::failure(windows_error_text(ERROR_FILE_EXISTS));
}

namespace {

// A flush that this file system or this user cannot do, which loses
// nothing: a file system or network redirector without flushes
// (ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER,
// ERROR_CALL_NOT_IMPLEMENTED), or a folder this user may not open for
// writing (ERROR_ACCESS_DENIED). Any other failure (an I/O error, a stick
// pulled, a network folder dropped, a disk gone read-only) may have lost
// what was waiting, and is one.
bool cannot_flush_here(DWORD err) {
    return err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED ||
           err == ERROR_INVALID_PARAMETER || err == ERROR_CALL_NOT_IMPLEMENTED ||
           err == ERROR_ACCESS_DENIED;
}

// Flushes `h`; the error text when that fails.
std::string flush_handle(HANDLE h) {
    if (!FlushFileBuffers(h)) {
        const DWORD err = GetLastError();
        if (!cannot_flush_here(err)) {
            return write_error_text(err);
        }
    }
    return {};
}

// A handle to flush `file` through, opened before a move so that what is
// flushed after it is surely the file that took the new name, and letting
// it move. Tried again a few times while a scanner or indexer holds the
// file for a moment.
Result<OwnedHandle> open_to_flush(const fs::path& file) {
    OwnedHandle h;
    const DWORD err = with_retries(
        [&] {
            h = OwnedHandle(CreateFileW(
                file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            return h.valid();
        },
        [](DWORD) { return false; });
    if (err != ERROR_SUCCESS) {
        return Result<OwnedHandle>::failure(write_error_text(err));
    }
    return h;
}

// A folder opened to flush it; an empty handle for one that cannot be
// flushed here. A folder held by another program without letting others
// write it is waited for a moment, then taken as one that cannot.
Result<OwnedHandle> open_folder_to_flush(const wchar_t* folder) {
    OwnedHandle h;
    const DWORD err = with_retries(
        [&] {
            h = OwnedHandle(CreateFileW(
                folder, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            return h.valid();
        },
        [](DWORD err) { return !is_held_refusal(err); });
    if (err == ERROR_SUCCESS || cannot_flush_here(err) || is_held_refusal(err)) {
        return h;
    }
    return Result<OwnedHandle>::failure(write_error_text(err));
}

// FAT and exFAT write a new folder's first cluster only with the folder
// above it, so on them every folder up to the volume's root is flushed.
bool keeps_new_folders_with_parent(HANDLE folder) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1)) {
        return false;
    }
    return _wcsicmp(name, L"FAT") == 0 || _wcsicmp(name, L"FAT32") == 0 ||
           _wcsicmp(name, L"exFAT") == 0;
}

// The folders above the one open in `h` up to its volume's root (included),
// nearest first: by where the folder is, links and junctions on the way
// resolved, so that what is flushed is where its entries are.
Result<std::vector<std::wstring>> folders_above(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return Result<std::vector<std::wstring>>::failure(windows_error_text(GetLastError()));
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n + 1);
    }
    std::wstring root(path.size() + 2, L'\0');
    if (!GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return Result<std::vector<std::wstring>>::failure(windows_error_text(GetLastError()));
    }
    root.resize(wcslen(root.c_str()));
    // "\\?\E:\" and "\\?\E:\Foto\Nuova" alike without their last "\".
    auto bare = [](std::wstring p) {
        while (!p.empty() && p.back() == L'\\') {
            p.pop_back();
        }
        return p;
    };
    const std::wstring root_bare = bare(root);
    std::vector<std::wstring> above;
    for (std::wstring at = bare(path); at.size() > root_bare.size();) {
        const size_t cut = at.rfind(L'\\');
        if (cut == std::wstring::npos || cut < root_bare.size()) {
            above.push_back(root_bare + L'\\');
            break;
        }
        at.resize(cut);
        above.push_back(at.size() > root_bare.size() ? at : root_bare + L'\\');
    }
    return above;
}

// The moved file through `h`, then its folders: MOVEFILE_WRITE_THROUGH does
// not make a move within one volume reach the disk, and on FAT the file's
// new entry is written with the file itself.
Result<Done> flush_placed(OwnedHandle& h, const fs::path& file) {
    const std::string error = h.valid() ? flush_handle(h.get()) : std::string();
    h.reset();
    Result<Done> folders = flush_folder_of(file);
    if (!error.empty()) {
        return Result<Done>::failure(error);
    }
    return folders;
}

// MoveFileExW with `flags`, tried again a few times while a scanner or
// indexer holds the file for a moment; the last error, or ERROR_SUCCESS.
DWORD move_with_retries(const fs::path& from, const fs::path& to, DWORD flags) {
    return with_retries([&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != 0; },
                        [&](DWORD) { return seen_read_only(to); });
}

}  // namespace

Result<Done> move_temp_over(const fs::path& temp, const fs::path& target, DiskFlush flush,
                            Existing existing) {
    if (Result<Done> may = check_not_read_only(target); !may) {
        DeleteFileW(temp.c_str());
        return may;
    }
    OwnedHandle placed;
    if (flush == DiskFlush::Yes) {
        Result<OwnedHandle> opened = open_to_flush(temp);
        if (!opened) {
            DeleteFileW(temp.c_str());
            return Result<Done>::failure(opened.error());
        }
        placed = std::move(opened.value());
    }
    const DWORD through = flush == DiskFlush::Yes ? MOVEFILE_WRITE_THROUGH : 0;
    // Without MOVEFILE_REPLACE_EXISTING a file at the target stays.
    const DWORD replace = existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    const DWORD err = move_with_retries(temp, target, replace | through);
    if (err == ERROR_SUCCESS) {
        return flush == DiskFlush::Yes ? flush_placed(placed, target) : Result<Done>(Done{});
    }
    placed.reset();
    bool read_only = err == ERROR_ACCESS_DENIED && seen_read_only(target);
    DeleteFileW(temp.c_str());
    return Result<Done>::failure(read_only ? read_only_text(target) : write_error_text(err));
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

Result<Renamed> rename_over(const fs::path& from, const fs::path& to) {
    Result<OwnedHandle> placed = open_to_flush(from);
    if (!placed) {
        return Result<Renamed>::failure(placed.error());
    }
    const DWORD err =
        move_with_retries(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (err != ERROR_SUCCESS) {
        return Result<Renamed>::failure(write_error_text(err));
    }
    Result<Done> flushed = flush_placed(placed.value(), to);
    return Renamed{flushed ? std::string() : flushed.error()};
}

Result<Done> flush_at_name(const fs::path& file) {
    Result<OwnedHandle> placed = open_to_flush(file);
    if (!placed) {
        // Taken away at once by its reader: only its folder is left to flush.
        Result<bool> there = name_taken(file);
        if (!there || there.value()) {
            return Result<Done>::failure(placed.error());
        }
        OwnedHandle none;
        return flush_placed(none, file);
    }
    return flush_placed(placed.value(), file);
}

// A copy, never a hard link: a reader holding the older file open without
// letting it be removed (as most do) would keep a second name of it from
// going, long after the replacement. CopyFileW never replaces either.
Result<Done> keep_beside(const fs::path& file, const fs::path& kept) {
    if (!CopyFileW(file.c_str(), kept.c_str(), TRUE)) {
        return Result<Done>::failure(write_error_text(GetLastError()));
    }
    // A read-only copy could not be removed.
    const DWORD attributes = GetFileAttributesW(kept.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(kept.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // On disk before any name changes: after a power cut, putting back a
    // copy that never reached it would bring back zeros. A copy that cannot
    // be flushed is no use, whatever the reason.
    Result<OwnedHandle> copy = open_to_flush(kept);
    std::string error = copy.ok() ? std::string() : copy.error();
    if (copy && !FlushFileBuffers(copy.value().get())) {
        error = write_error_text(GetLastError());
    }
    if (copy) {
        copy.value().reset();
    }
    if (!error.empty()) {
        DeleteFileW(kept.c_str());
        return Result<Done>::failure(error);
    }
    return Done{};
}

Result<Done> remove_name(const fs::path& path) {
    const DWORD err = with_retries([&] { return DeleteFileW(path.c_str()) != 0; },
                                   [&](DWORD) { return seen_read_only(path); });
    if (err != ERROR_SUCCESS && !error_means_absent(err)) {
        return Result<Done>::failure(write_error_text(err));
    }
    return Done{};
}

// No sticky folders here; a read-only file is refused by the writes.
Result<Done> check_name_changeable(const fs::path&) {
    return Done{};
}

Result<bool> name_taken(const fs::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD err = GetLastError();
    if (error_means_absent(err)) {
        return false;
    }
    return Result<bool>::failure(windows_error_text(err));
}

// The folder through a handle opened for writing, as far as the file
// system flushes folders; on FAT and exFAT then every folder above it.
Result<Done> flush_folder_of(const fs::path& file) {
    const fs::path folder = file.parent_path();
    Result<OwnedHandle> h = open_folder_to_flush(folder.empty() ? L"." : folder.c_str());
    if (!h) {
        return Result<Done>::failure(h.error());
    }
    if (!h.value().valid()) {
        return Done{};
    }
    if (std::string error = flush_handle(h.value().get()); !error.empty()) {
        return Result<Done>::failure(error);
    }
    if (!keeps_new_folders_with_parent(h.value().get())) {
        return Done{};
    }
    Result<std::vector<std::wstring>> above = folders_above(h.value().get());
    h.value().reset();
    if (!above) {
        return Result<Done>::failure(above.error());
    }
    for (const std::wstring& up : above.value()) {
        Result<OwnedHandle> up_h = open_folder_to_flush(up.c_str());
        if (!up_h) {
            return Result<Done>::failure(up_h.error());
        }
        if (!up_h.value().valid()) {
            continue;
        }
        if (std::string error = flush_handle(up_h.value().get()); !error.empty()) {
            return Result<Done>::failure(error);
        }
    }
    return Done{};
}

// Opened for reading and removal, as a recovery needs it, sharing
// everything: only a holder that keeps others from reading or removing it
// refuses, and one that still does once the retries are over holds it now.
Result<bool> held_by_another_program(const fs::path& path) {
    OwnedHandle h;
    const DWORD err = with_retries(
        [&] {
            h = OwnedHandle(CreateFileW(
                path.c_str(), GENERIC_READ | DELETE,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            return h.valid();
        },
        [](DWORD) { return false; });
    if (err == ERROR_SUCCESS || error_means_absent(err)) {
        return false;
    }
    if (is_held_refusal(err)) {
        return true;
    }
    return Result<bool>::failure(windows_error_text(err));
}

}  // namespace pelorin
