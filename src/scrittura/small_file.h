#pragma once

// Reading the small text files the program owns or is handed (settings,
// instance marker, requests of the sibling program). Whatever lies at such a
// path, the read never waits on it and never grows without bound: a FIFO, device
// or folder is refused, and so is a file above the cap. A symbolic link to a
// regular file is followed.

#include <cstddef>
#include <filesystem>
#include <string>

namespace pelorin {

inline constexpr size_t SMALL_FILE_CAP = 1024 * 1024;

struct SmallFile {
    enum class Status { Read, Missing, NotRegular, TooLarge, Failed };
    Status status = Status::Failed;
    std::string bytes;  // with Status::Read
};

// What a read does about a file another program holds so that no one else
// reads it (Windows): fails at once, as a check every second must, or waits
// a moment for it as a move does.
enum class HeldFile { Fail, Wait };

SmallFile read_small_file(const std::filesystem::path& path, size_t cap = SMALL_FILE_CAP,
                          HeldFile held = HeldFile::Fail);

}  // namespace pelorin
