#include "src/app/piattaforma/handoff.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "src/app/piattaforma/config_dir.h"
#include "src/base/error_text.h"
#include "src/base/path_text.h"
#include "src/base/process_id.h"
#include "src/base/text_utf8.h"
#include "src/base/version.h"
#include "src/formati/formati.h"
#include "src/scrittura/new_folders.h"
#include "src/scrittura/shared_folder.h"
#include "src/scrittura/small_file.h"
#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

std::string_view bytes_text(const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What stops a send before anything changes: an older drawing the writer
// would refuse to replace (a folder there replace_files refuses itself);
// without a drawing only the name itself goes, so a link there is no
// obstacle.
Result<Done> check_older_drawing(const fs::path& path, bool replaced) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        return replaced ? check_replaceable(path) : Result<Done>(Done{});
    }
    if (ec) {
        return Result<Done>::failure(error_text(ec));
    }
    if (fs::is_directory(st)) {
        return Done{};
    }
    if (replaced || fs::is_regular_file(st)) {
        return check_replaceable(path);
    }
    return Done{};
}

}  // namespace

fs::path sibling_handoff_folder() {
    return config_dir(SIBLING_WINDOWS_NAME, SIBLING_FOLDER_NAME) /
           path_from_text(HANDOFF_FOLDER_NAME);
}

std::string sanitize_file_name(const std::string& name) {
    std::string out;
    for (char32_t c : decode_utf8(name)) {
        if (c == U'-' || is_unicode_letter_or_digit(c)) {
            append_utf8(out, c);
        } else {
            out += '_';
        }
    }
    return out;
}

std::string handoff_base_name(const std::string& name) {
    std::vector<char32_t> cps = decode_utf8(sanitize_file_name(name));
    size_t first = 0;
    size_t last = cps.size();
    while (first < last && cps[first] == U'_') {
        ++first;
    }
    while (last > first && cps[last - 1] == U'_') {
        --last;
    }
    last = std::min(last, first + HANDOFF_BASE_NAME_CHARS);
    if (first == last) {
        return "immagine";
    }
    return encode_utf8(std::vector<char32_t>(cps.begin() + first, cps.begin() + last));
}

std::string handoff_return_text(const fs::path& file, const fs::path& png, uint8_t pagina) {
    static const char* PAGES[] = {"auto", "disegno", "leggero"};
    std::string text;
    text += "file=" + lossy_path_text(file) + "\n";
    text += "png=" + lossy_path_text(png) + "\n";
    text += std::string("pagina=") + PAGES[std::min<uint8_t>(pagina, 2)] + "\n";
    text += std::string("da=") + PRODUCT_NAME + " " + VERSION + "\n";
    return text;
}

bool is_handoff_name(const std::string& name) {
    return name == HANDOFF_RETURN_FILE || name == HANDOFF_JOURNAL_FILE ||
           name.ends_with("_preparata.png") || name.ends_with("_preparata.svg");
}

namespace {

SharedFolder handoff_folder(const fs::path& folder) {
    return SharedFolder{folder, HANDOFF_LOCK_FILE, HANDOFF_JOURNAL_FILE, is_handoff_name};
}

const SharedFolderTexts HANDOFF_TEXTS = {
    HANDOFF_BUSY_TEXT,
    "Invio a Nodaria non riuscito: {}",
    "Un invio precedente rimasto a metà non si rimette in ordine: {}",
    "Il diario di un invio precedente, «{}», è aperto in un altro programma: riprova tra poco.",
    "Il diario di un invio precedente non si può usare: l'ho messo da parte in «{}». Riprova "
    "l'invio.",
    "Il diario di un invio precedente, «{}», non si può usare né mettere da parte: {}",
};

}  // namespace

void tidy_handoff_folder(const fs::path& folder) {
    tidy_shared_folder(handoff_folder(folder));
}

Result<fs::path> send_to_sibling(const fs::path& folder, const std::string& name,
                                 const RgbaImage& image, const std::optional<std::string>& svg,
                                 uint8_t pagina) {
    if (Result<Done> made = make_folders(folder); !made) {
        return Result<fs::path>::failure("Cartella di Nodaria non creata: " + made.error());
    }
    std::string base = handoff_base_name(name);
    fs::path png_path = folder / path_from_text(base + "_preparata.png");
    fs::path svg_path = folder / path_from_text(base + "_preparata.svg");
    fs::path return_path = folder / path_from_text(HANDOFF_RETURN_FILE);

    // The slow part first, before other windows have to wait for the folder.
    SaveOptions options;
    options.extension = "png";
    options.quality = 90;
    options.background = Rgb{255, 255, 255};
    Result<std::vector<uint8_t>> png = [&]() -> Result<std::vector<uint8_t>> {
        try {
            return encode_image(image, options);
        } catch (const std::bad_alloc&) {
            return Result<std::vector<uint8_t>>::failure("memoria esaurita");
        }
    }();
    if (!png) {
        return Result<fs::path>::failure("Salvataggio non riuscito: " + png.error());
    }

    fs::path announced = svg ? svg_path : png_path;
    const std::string text = handoff_return_text(announced, png_path, pagina);
    // The three names are replaced as one, "ritorno.txt" last: after any
    // failure, or a run that ends half way, the previous hand-off is back.
    // Without a drawing, one an earlier send left under this base name is of
    // another picture: beside the new PNG, a reader pairing by name takes
    // them for one. Its name goes, not what a link there names.
    const char* drawing_failure = svg ? "SVG non salvato: " : "SVG precedente non tolto: ";
    std::vector<FileReplacement> files;
    files.push_back({png_path, bytes_text(png.value()), AsideOf::Followed,
                     "Salvataggio non riuscito: ", "Salvataggio non riuscito: "});
    files.push_back({svg_path, svg ? std::optional<std::string_view>(*svg) : std::nullopt,
                     svg ? AsideOf::Followed : AsideOf::Name, drawing_failure, drawing_failure});
    files.push_back({return_path, text, AsideOf::Followed,
                     "ritorno.txt non scritto: ", "ritorno.txt precedente non tolto: "});
    // One send at a time in the folder, whichever window or program sends;
    // another send's placing takes moments. An older drawing that can be
    // seen to stay (read-only, a folder) stops the send before anything
    // changes, alike with and without a drawing.
    Result<Done> replaced = replace_in_shared_folder(
        handoff_folder(folder), HANDOFF_TEXTS, HANDOFF_LOCK_WAIT,
        [&]() -> Result<Done> {
            Result<Done> older = check_older_drawing(svg_path, svg.has_value());
            if (!older) {
                return Result<Done>::failure(drawing_failure + older.error());
            }
            return Done{};
        },
        files);
    if (!replaced) {
        return Result<fs::path>::failure(replaced.error());
    }
    return announced;
}

std::string instance_marker_text(int64_t seconds_since_epoch, int64_t pid) {
    return "ora=" + std::to_string(std::max<int64_t>(seconds_since_epoch, 0)) +
           "\npid=" + std::to_string(pid) + "\n";
}

void write_instance_marker(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    auto since = std::chrono::system_clock::now().time_since_epoch();
    int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // Ignored: the next tick tries again. Not flushed to disk: on the main
    // thread every second, a flush could wait seconds behind other writes,
    // and a marker lost in a power cut names a run that is over anyway.
    (void)write_file_whole(folder / path_from_text(INSTANCE_MARKER_FILE),
                           instance_marker_text(seconds, current_process_id()), 0666,
                           DiskFlush::No);
}

void remove_instance_marker(const fs::path& folder) {
    fs::path target = folder / path_from_text(INSTANCE_MARKER_FILE);
    SmallFile marker = read_small_file(target);
    if (marker.status != SmallFile::Status::Read || !is_valid_utf8(marker.bytes)) {
        return;
    }
    std::string mine = "pid=" + std::to_string(current_process_id()) + "\n";
    if (marker.bytes.find(mine) != std::string::npos) {
        std::error_code ec;
        fs::remove(target, ec);
    }
}

void write_instance_marker() {
    write_instance_marker(program_config_dir());
}
void remove_instance_marker() {
    remove_instance_marker(program_config_dir());
}

IncomingRequest take_incoming_request(const fs::path& folder) {
    fs::path file = folder / path_from_text(OPEN_REQUEST_FILE);
    std::error_code ec;
    // Checked every second on the main thread: the read never waits and
    // stops at the cap. A request that large is no request; it goes.
    SmallFile read = read_small_file(file);
    if (read.status == SmallFile::Status::TooLarge) {
        fs::remove(file, ec);
        return {};
    }
    if (read.status != SmallFile::Status::Read || !is_valid_utf8(read.bytes)) {
        return {};
    }
    // Acted on only once taken away: a request that stays (an entry that
    // cannot be removed, a file the sibling still holds) would be taken
    // again every second.
    if (!fs::remove(file, ec) || ec) {
        return {};
    }
    const std::string* text = &read.bytes;

    IncomingRequest request;
    request.kind = IncomingRequest::Kind::NoFile;
    size_t start = 0;
    while (start <= text->size()) {
        size_t nl = text->find('\n', start);
        size_t stop = nl == std::string::npos ? text->size() : nl;
        std::string line = text->substr(start, stop - start);
        if (nl != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos && trim_unicode(line.substr(0, eq)) == "file") {
            std::string value = trim_unicode(line.substr(eq + 1));
            if (!value.empty()) {
                request.kind = IncomingRequest::Kind::File;
                request.path = value;
            }
        }
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return request;
}

IncomingRequest take_incoming_request() {
    return take_incoming_request(program_config_dir());
}

}  // namespace pelorin
