#pragma once

// Installed font faces as the font scan delivers them. The parsed face type
// is filled in by the text tool; until then it is an empty stand-in.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct FontEntry {
    std::string name;  // family with Italian style words
    std::filesystem::path path;
    uint32_t face_index = 0;
};

// Stand-in for the text tool's parsed font face.
struct LoadedFace {
    std::shared_ptr<void> face;
};

// Written once by the font-scan thread, read under its lock.
struct FontListSlot {
    std::mutex mutex;
    std::optional<std::vector<FontEntry>> fonts;
};

}  // namespace pelorin
