#pragma once

// The few questions the program asks the file system about a path, links
// followed. One form per system.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

enum class FileKind { Missing, Regular, Folder, Other };

// Whether a failed call's system error code (errno on Linux, GetLastError on
// Windows) says that nothing is at the path: no such file, or a folder on
// the way missing. Any other failure says nothing about the file.
bool error_means_absent(unsigned long code);

// What a path leads to, links followed. Missing only when the system says
// nothing is there (no such file, or a folder on the way missing); any other
// failure gives the system's error text: a passing fault of a network folder
// says nothing about the file, so nothing may be written or removed on it.
Result<FileKind> file_kind_or_error(const std::filesystem::path& path);
// For listing and reading only: a path that cannot be looked at counts as
// Missing, so it is skipped.
FileKind file_kind(const std::filesystem::path& path);

// One file whatever the spelling or link leading to it: device and inode on
// Linux, volume serial and file index on Windows.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// None only when nothing is there; any other failure is the error text.
Result<std::optional<FileIdentity>> file_identity_or_error(const std::filesystem::path& path);
// For reading only: none also when it cannot be told.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The entry names of a folder in the listing's order, without "." and "..",
// each as path text (see path_to_text); none when it cannot be listed.
std::optional<std::vector<std::string>> folder_names(const std::filesystem::path& folder);

// A regular file's bytes, read whole; none when it cannot be read, is no
// regular file (a FIFO or device is never opened in a way that waits), holds
// more than `max_bytes` or reads short of the size it had when opened.
std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                    uint64_t max_bytes);

// Whether the files and folders a typed path (UTF-8, relative or absolute)
// names can be made as plain ones: on Linux every path; on Windows what
// windows_accepts_path allows.
bool path_fits_system(std::string_view path);

}  // namespace pelorin
