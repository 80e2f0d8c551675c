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

namespace pelorin {

enum class FileKind { Missing, Regular, Folder, Other };

// Missing also when the path's metadata cannot be read.
FileKind file_kind(const std::filesystem::path& path);

// One file whatever the spelling or link leading to it: device and inode on
// Linux, volume serial and file index on Windows.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The entry names of a folder in the listing's order, without "." and "..",
// each as path text (see path_to_text); none when it cannot be listed.
std::optional<std::vector<std::string>> folder_names(const std::filesystem::path& folder);

// A regular file's bytes, read whole; none when it cannot be read, is no
// regular file (a FIFO or device is never opened in a way that waits) or
// holds more than `max_bytes`.
std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                    uint64_t max_bytes);

// Whether the files and folders a typed path (UTF-8, relative or absolute)
// names can be made as plain ones: on Linux every path; on Windows what
// windows_accepts_path allows.
bool path_fits_system(std::string_view path);

}  // namespace pelorin
