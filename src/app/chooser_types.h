#pragma once

// What the shell keeps of the program's own file chooser. The chooser's
// window, listing and thumbnails come with the chooser itself; this is the
// part the document code needs to ask for one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelorin {

enum class ChooserMode : uint8_t { PickOne, PickMany, PickFolder, SaveImage, SaveSvg };

// What the per-frame update does with the chooser's result.
enum class ChooserPurpose : uint8_t {
    Open = 0,
    SaveImage = 1,
    SaveSvg = 2,
    AddImages = 3,
    AddFolder = 4,
    BatchOutput = 5,
};

// Stand-in for the chooser: the request the window layer turns into the
// real window (title, mode, start folder, proposed name and extension).
struct FileChooser {
    std::string title;
    ChooserMode mode = ChooserMode::PickOne;
    std::optional<std::filesystem::path> start_folder;
    std::string proposed_name;
    std::string proposed_extension;
    bool thumbnails = true;
};

}  // namespace pelorin
