#pragma once

// The program's own file chooser: the record the application state holds
// while the chooser window is open, its folder listing, the places column,
// the thumbnails and the turning of the user's choice into a result. The
// window itself is in file_chooser_ui.h; everything here is headless.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/app/piattaforma/frame.h"
#include "src/app/piattaforma/places_list.h"
#include "src/base/channel.h"
#include "src/base/result.h"

namespace pelorin {

// What is being chosen. The save modes keep the typed name and the format
// extension in the chooser's `name` and `ext`.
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

// What the chooser's window gave this frame.
namespace chooser_result {
struct Nothing {};  // still choosing
struct Cancelled {};
struct Files {
    std::vector<std::filesystem::path> paths;
};
struct Folder {
    std::filesystem::path path;
};
struct Save {
    std::filesystem::path path;  // already carrying the extension
    std::string extension;
};
}  // namespace chooser_result
using ChooserResult =
    std::variant<chooser_result::Nothing, chooser_result::Cancelled, chooser_result::Files,
                 chooser_result::Folder, chooser_result::Save>;

// Thumbnails fit this square, in pixels.
inline constexpr uint32_t THUMBNAIL_SIDE = 96;
// Larger listings get no thumbnails at all.
inline constexpr size_t THUMBNAIL_FOLDER_LIMIT = 3000;
// Textures made per frame, so a big folder fills in without a long frame.
inline constexpr int THUMBNAILS_PER_FRAME = 21;
// A thumbnail never decodes a picture (or reads a file) larger than this:
// larger ones keep the placeholder. JPEGs count at their reduced decoding size.
inline constexpr uint64_t THUMBNAIL_DECODE_LIMIT = uint64_t{128} << 20;

inline constexpr const char* NO_FILE_CHOSEN_TEXT = "Scegli un'immagine (clic sull'anteprima).";
inline constexpr const char* NO_NAME_TEXT = "Scrivi il nome del file.";
// A name, or a folder in it, that the system cannot hold as a plain file
// (only Windows refuses any).
inline constexpr const char* SYSTEM_NAME_TEXT =
    "Windows non accetta questo nome: niente < > : \" | ? * né caratteri di controllo, "
    "niente CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1–COM9, LPT1–LPT9 (neanche con "
    "un'estensione), niente punto o spazio alla fine e non più di 255 caratteri, sia nel nome "
    "del file sia in quello di ogni cartella.";
inline constexpr const char* FOLDER_ERROR_TEXT = "Non riesco ad aprire la cartella: ";
// Before "{reason}": whether the name is taken cannot be told, so nothing is saved.
inline constexpr const char* TARGET_UNKNOWN_TEXT = "Non riesco a vedere se il file esiste già: ";

// One file's thumbnail; an empty image means the file could not be read.
struct Thumbnail {
    std::filesystem::path path;
    RgbaImage image;
};

// The places column: the home folder, its usual sub-folders, then the
// system's drive_places().
std::vector<Place> collect_places(const std::filesystem::path& home,
                                  const std::vector<MountRoot>& mount_roots = MOUNT_ROOTS);

// The places list is built again when older than this, so drives come and
// go without a refresh button, but a hung mount is not probed every frame:
// the age counts from the end of the last build, so checks that take longer
// than this still leave the frames between them free.
inline constexpr std::chrono::milliseconds PLACES_REFRESH{1000};
struct PlacesCache {
    std::vector<Place> places;
    std::optional<std::chrono::steady_clock::time_point> taken;
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };

    const std::vector<Place>& get(const std::filesystem::path& home,
                                  const std::vector<MountRoot>& mount_roots = MOUNT_ROOTS);
};

struct FileChooser {
    std::optional<StreamReceiver<Thumbnail>> thumbnail_receiver;
    std::string title;
    std::filesystem::path folder;                     // the folder shown
    std::vector<std::filesystem::path> folders;       // its sub-folders, sorted
    std::vector<std::filesystem::path> files;         // the files the mode offers, sorted
    std::vector<std::filesystem::path> chosen_files;  // in the order chosen
    std::string path_text;                            // the editable folder field
    std::string message;                              // red hint under the field; empty: none
    std::optional<std::filesystem::path> pending_overwrite;
    std::string pending_overwrite_ext;  // the format the question was asked for
    ChooserMode mode = ChooserMode::PickOne;
    std::string name;  // save modes: the file name being typed
    std::string ext;   // save modes: the format extension ("svg" when saving a drawing)
    std::map<std::filesystem::path, Texture> thumbnail_textures;
    std::set<std::filesystem::path> unreadable_files;  // their thumbnail's turn passed in vain
    bool show_thumbnails = true;
    PlacesCache places;
    // The entry of this listing that got the last press of the primary
    // button: a double click counts only when both presses hit one entry.
    std::optional<std::filesystem::path> pressed_entry;
    // The last press was the second of a double click begun on another entry
    // or in another listing: it opens nothing.
    bool stray_press = false;
    // Held by a thumbnail job while it decodes a file, so the jobs of quick
    // folder changes decode one file at a time, never side by side.
    std::shared_ptr<std::mutex> thumbnail_gate = std::make_shared<std::mutex>();

    // Never fails: a start folder that is no folder falls back to the
    // pictures folder of the home folder, else the home folder itself.
    static FileChooser create(std::string title, ChooserMode mode,
                              std::optional<std::filesystem::path> start_folder,
                              bool show_thumbnails, std::string name = {}, std::string ext = {});

    // Lists `folder` into the record. A folder that cannot be listed only
    // sets `message`; the previous listing stays.
    void open_folder(const std::filesystem::path& folder);

    // The result of confirming now; a refused confirmation gives Nothing and
    // sets `message` or `pending_overwrite`.
    ChooserResult chooser_result();

    // The two answers to the overwrite question.
    ChooserResult accept_overwrite();
    void refuse_overwrite() { pending_overwrite.reset(); }

    // A press of the primary button on an entry (file or folder) of the
    // listing; `clicks` is the toolkit's count of quick presses at one spot.
    // True when it is the second press of a double click on this entry.
    bool press_entry(const std::filesystem::path& path, int clicks);
    // A press that hit no entry: the next press starts afresh.
    void press_elsewhere();

    // A primary click on a file cell; `toggle` is Ctrl or Shift held, which
    // adds or removes the file when several may be chosen.
    void click_file(const std::filesystem::path& path, bool toggle);
    // A double click chooses the file alone and confirms, as the button does.
    ChooserResult double_click_file(const std::filesystem::path& path);

    // Takes arrived thumbnails into textures, at most THUMBNAILS_PER_FRAME
    // of them, and keeps frames coming while thumbnails may still arrive;
    // the receiver is dropped once its job has ended and all was taken.
    void poll_thumbnails(TextureStore& textures, WindowCommands& commands);
};

// The label of the confirm button.
const char* confirm_label(ChooserMode mode);

// The folder one level up; none at a root or for a bare relative name.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& folder);

// The file's name without its last extension ("" for a path without a
// name; a name whose only dot is its first character stays whole).
std::string name_without_extension(const std::filesystem::path& path);

// At most `limit` characters: longer texts keep limit − 1 and end in "…".
std::string elide_name(const std::string& text, size_t limit);

// Thumbnails: the size an image of w × h pixels gets (the longer side
// becomes THUMBNAIL_SIDE, proportions kept), the shrunk picture, and the
// thread body that decodes a list of files and sends one message per file.
std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t width, uint32_t height);
RgbaImage make_thumbnail(const RgbaImage& image);
// The same for a picture decoded at a reduced scale whose own size is
// width × height.
RgbaImage make_thumbnail(const RgbaImage& image, uint32_t width, uint32_t height);
// Between files the job checks that someone still listens; with a gate it
// decodes each file while holding it.
void thumbnail_job(StreamSender<Thumbnail> sender, std::vector<std::filesystem::path> paths,
                   std::shared_ptr<std::mutex> gate = nullptr);

// Paths equal component by component, so "/a/b/" and "/a//b" name "/a/b".
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pelorin
