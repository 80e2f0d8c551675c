/*
 * Builds and updates the chooser record. create picks a start folder and calls open_folder, which
 * lists the sub-folders and the files the mode offers, sorts them, clears the selection, press and
 * thumbnail state, and may start a detached thumbnail thread that feeds a stream whose receiver
 * the record holds. chooser_result turns the mode, the chosen files or the typed name into a
 * ChooserResult; an existing save target waits in pending_overwrite until accept_overwrite or
 * refuse_overwrite answers. press_entry and press_elsewhere track the last pressed entry so that a
 * double click pairs only on one entry, while click_file and double_click_file edit chosen_files.
 */
#include "src/sfogliatore/file_chooser.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "src/app/piattaforma/config_dir.h"
#include "src/base/error_text.h"
#include "src/base/file_system.h"
#include "src/base/path_text.h"
#include "src/base/text_utf8.h"
#include "src/formati/formati.h"

namespace pelorin {

namespace {

// The text after the last dot of the name; a name whose only dot is its
// first character has none.
std::optional<std::string> name_extension(const std::string& name) {
    // The last dot is used, so "a.tar.gz" gives "gz". A trailing dot, as in "foto.", gives an
    // empty extension rather than none.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

bool is_svg_name(const std::string& name) {
    std::optional<std::string> ext = name_extension(name);
    // The length is checked before lowering, so "x.SVG" passes and "x.svgz" does not.
    if (!ext || ext->size() != 3) {
        return false;
    }
    return ascii_lower(*ext) == "svg";
}

// Symbolic links are followed, and any error counts as "not a folder".
bool is_directory_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Only regular files: a fifo or device named like a picture would hang the
// thumbnail thread on its first read.
bool is_regular_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// SaveSvg judges by name alone. Every other mode, PickFolder included, lists what is_image_file
// accepts.
bool offered(ChooserMode mode, const fs::path& path, const std::string& name) {
    if (mode == ChooserMode::SaveSvg) {
        return is_svg_name(name);
    }
    return is_image_file(path);
}

// The receiver is stored before anything else, replacing any earlier one, so the record always
// holds the channel of the newest job.
void start_thumbnail_job(FileChooser& chooser) {
    auto [sender, receiver] = make_stream<Thumbnail>();
    chooser.thumbnail_receiver.emplace(std::move(receiver));
    std::vector<fs::path> images = list_image_files(chooser.files);
    if (images.empty()) {
        return;  // nothing to decode; the dropped sender closes the channel
    }
    try {
        // The thread gets its own copy of the shared gate, so jobs of successive folders take
        // turns on one mutex even after the record has moved on.
        std::thread(thumbnail_job, std::move(sender), std::move(images), chooser.thumbnail_gate)
            .detach();
    } catch (...) {
        // No thread: the cells keep their placeholders.
        chooser.thumbnail_receiver.reset();
    }
}

}  // namespace

// chooser.folder is set before open_folder, so a start folder that cannot be listed still becomes
// the shown folder, with only `message` set and path_text left empty. "Pictures" is tried before
// "Immagini", and the first that exists wins.
FileChooser FileChooser::create(std::string title, ChooserMode mode,
                                std::optional<fs::path> start_folder, bool show_thumbnails,
                                std::string name, std::string ext) {
    fs::path start;
    if (start_folder && is_directory_followed(*start_folder)) {
        start = *start_folder;
    } else {
        fs::path home = home_dir();
        start = home;
        for (const char* candidate : {"Pictures", "Immagini"}) {
            if (is_directory_followed(home / path_from_text(candidate))) {
                start = home / path_from_text(candidate);
                break;
            }
        }
    }
    FileChooser chooser;
    chooser.title = std::move(title);
    chooser.folder = start;
    chooser.mode = mode;
    chooser.name = std::move(name);
    // SaveSvg ignores the `ext` argument.
    chooser.ext = mode == ChooserMode::SaveSvg ? std::string("svg") : std::move(ext);
    chooser.show_thumbnails = show_thumbnails;
    chooser.open_folder(start);
    return chooser;
}

// The iterator is opened before any field is touched, which is what lets a failed listing leave
// the previous one whole.
void FileChooser::open_folder(const fs::path& target) {
    std::error_code ec;
    fs::directory_iterator it(target, ec);
    if (ec) {
        message = FOLDER_ERROR_TEXT + error_text(ec);
        return;
    }
    message.clear();
    pending_overwrite.reset();  // the question named a file of the old folder
    folder = target;
    path_text = lossy_path_text(folder);
    folders.clear();
    files.clear();
    chosen_files.clear();
    pressed_entry.reset();  // a click on the old listing pairs with nothing here
    stray_press = false;
    thumbnail_textures.clear();
    unreadable_files.clear();

    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;  // keep what was read
        }
        fs::path full = folder / it->path().filename();
        std::string entry_name = file_stem_string(full);
        // Entries with an empty name or a leading dot are hidden.
        if (entry_name.empty() || entry_name.front() == '.') {
            continue;
        }
        // A link to a folder is listed as a folder.
        if (is_directory_followed(full)) {
            folders.push_back(std::move(full));
        } else if (offered(mode, full, entry_name) && is_regular_followed(full)) {
            files.push_back(std::move(full));
        }
    }
    std::stable_sort(folders.begin(), folders.end(), file_name_less);
    std::stable_sort(files.begin(), files.end(), file_name_less);

    thumbnail_receiver.reset();  // an old job stops at its next send
    // A folder with 3001 offered files gets no job, so every cell keeps its placeholder.
    if (show_thumbnails && !files.empty() && files.size() <= THUMBNAIL_FOLDER_LIMIT) {
        start_thumbnail_job(*this);
    }
}

ChooserResult FileChooser::chooser_result() {
    namespace result = pelorin::chooser_result;
    // PickFolder returns the shown folder whatever files are chosen.
    switch (mode) {
        case ChooserMode::PickOne:
        case ChooserMode::PickMany:
            if (chosen_files.empty()) {
                message = NO_FILE_CHOSEN_TEXT;
                return result::Nothing{};
            }
            return result::Files{chosen_files};
        case ChooserMode::PickFolder:
            return result::Folder{folder};
        case ChooserMode::SaveImage:
        case ChooserMode::SaveSvg:
            break;
    }
    // Surrounding blanks are dropped, so "  foto " becomes "foto". A name of blanks only counts as
    // no name.
    std::string trimmed = trim_unicode(lossy_path_text(path_from_text(name)));
    if (trimmed.empty()) {
        message = NO_NAME_TEXT;
        return result::Nothing{};
    }
    fs::path typed = path_from_text(trimmed);
    // Every folder of the typed name is made by the save, so each is checked,
    // before anything is made.
    if (!path_fits_system(path_to_text(same_extension(typed, ext)))) {
        message = SYSTEM_NAME_TEXT;
        return result::Nothing{};
    }
    // The typed name may hold sub-folders, such as "a/b", which are joined under the shown folder.
    fs::path target = same_extension(folder / typed, ext);
    Result<FileKind> there = file_kind_or_error(target);
    if (!there) {
        message = TARGET_UNKNOWN_TEXT + there.error();
        return result::Nothing{};
    }
    // Anything already there, a folder included, raises the overwrite question. The extension is
    // kept beside it so that a later change of format does not alter what is saved.
    if (there.value() != FileKind::Missing) {
        pending_overwrite = std::move(target);
        pending_overwrite_ext = ext;
        return result::Nothing{};
    }
    return result::Save{std::move(target), ext};
}

ChooserResult FileChooser::accept_overwrite() {
    if (!pending_overwrite) {
        return pelorin::chooser_result::Nothing{};
    }
    // The extension asked about, whatever the format list shows by now.
    fs::path target = std::move(*pending_overwrite);
    pending_overwrite.reset();
    return pelorin::chooser_result::Save{std::move(target), std::move(pending_overwrite_ext)};
}

// If the last press was on "a.png" and this one, with clicks 2, is also on "a.png", it returns
// true. If clicks is 2 but the first press was elsewhere, or clicks is 3, stray_press is set
// instead. The entry is always recorded for the next press.
bool FileChooser::press_entry(const fs::path& path, int clicks) {
    const bool twice = clicks == 2 && pressed_entry == path;
    stray_press = clicks >= 2 && !twice;
    pressed_entry = path;
    return twice;
}

void FileChooser::press_elsewhere() {
    pressed_entry.reset();
    stray_press = false;
}

// In the save modes a plain click copies the name without its extension into the name field, so
// clicking "foto.png" gives "foto".
void FileChooser::click_file(const fs::path& path, bool toggle) {
    if (mode == ChooserMode::PickMany && toggle) {
        auto it = std::find(chosen_files.begin(), chosen_files.end(), path);
        if (it != chosen_files.end()) {
            chosen_files.erase(it);
        } else {
            chosen_files.push_back(path);
        }
        return;
    }
    if (mode == ChooserMode::SaveImage || mode == ChooserMode::SaveSvg) {
        name = name_without_extension(path);
    }
    chosen_files = {path};
}

ChooserResult FileChooser::double_click_file(const fs::path& path) {
    chosen_files = {path};
    return chooser_result();
}

const char* confirm_label(ChooserMode mode) {
    switch (mode) {
        case ChooserMode::PickOne:
            return "Apri";
        case ChooserMode::PickMany:
            return "Aggiungi";
        case ChooserMode::PickFolder:
            return "Scegli questa cartella";
        case ChooserMode::SaveImage:
        case ChooserMode::SaveSvg:
            return "Salva";
    }
    // Reached only for a value outside the enumeration.
    return "Apri";
}

// "/a" gives "/", while "/" and a bare "a" (whose parent is empty) give none.
std::optional<fs::path> parent_folder(const fs::path& folder) {
    fs::path p = folder;
    // "/a/b/" ends in an empty name; its parent is "/a", as for "/a/b".
    while (!p.has_filename() && p.has_relative_path()) {
        p = p.parent_path();
    }
    if (!p.has_relative_path()) {
        return std::nullopt;  // a root
    }
    fs::path parent = p.parent_path();
    if (parent.empty()) {
        return std::nullopt;
    }
    return parent;
}

std::string name_without_extension(const fs::path& path) {
    std::string name = file_stem_string(path);
    size_t dot = name.rfind('.');
    // ".bashrc" stays whole, and "foto.tar.gz" gives "foto.tar".
    if (dot == std::string::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

std::string elide_name(const std::string& text, size_t limit) {
    std::vector<char32_t> chars = decode_utf8(text);
    // A limit of 0 returns the text unchanged, which also keeps limit − 1 from wrapping. With
    // limit 5, "abcdefgh" becomes "abcd…".
    if (chars.size() <= limit || limit == 0) {
        return text;
    }
    chars.resize(limit - 1);
    chars.push_back(U'\u2026');
    return encode_utf8(chars);
}

const std::vector<Place>& PlacesCache::get(const fs::path& home,
                                           const std::vector<MountRoot>& mount_roots) {
    auto now = clock();
    // The list is rebuilt when none has been taken, when it is at least PLACES_REFRESH old, or
    // when the clock reads earlier than the last build. With a build ending at 5.0 s, a call at
    // 5.8 s reuses it and one at 6.0 s rebuilds.
    if (!taken || now - *taken >= PLACES_REFRESH || now < *taken) {
        places = collect_places(home, mount_roots);
        taken = clock();  // after the checks, however long they took
    }
    return places;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const fs::path& part : p) {
            // Empty names come from trailing separators; inner "." names nothing.
            if (part.empty() || (path_to_text(part) == "." && !out.empty())) {
                continue;
            }
            out.push_back(part);
        }
        return out;
    };
    return parts(a) == parts(b);
}

}  // namespace pelorin
