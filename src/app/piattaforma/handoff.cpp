#include "src/app/piattaforma/handoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "src/app/piattaforma/config_dir.h"
#include "src/base/text_utf8.h"
#include "src/base/version.h"
#include "src/formati/formati.h"

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// Writes the whole text; the system's error text on failure.
std::optional<std::string> write_whole_file(const fs::path& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::string err = std::strerror(errno);
            ::close(fd);
            return err;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        return std::string(std::strerror(errno));
    }
    return std::nullopt;
}

// Writes `temp` then renames it over `target`.
std::optional<std::string> write_through_temp(const fs::path& temp, const fs::path& target,
                                              const std::string& text, bool remove_on_failure) {
    if (auto err = write_whole_file(temp, text)) {
        return err;
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        if (remove_on_failure) {
            std::error_code ignored;
            fs::remove(temp, ignored);
        }
        return ec.message();
    }
    return std::nullopt;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return buf.str();
}

}  // namespace

fs::path sibling_handoff_folder() {
    return config_dir(SIBLING_WINDOWS_NAME, SIBLING_FOLDER_NAME) / HANDOFF_FOLDER_NAME;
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

Result<fs::path> send_to_sibling(const fs::path& folder, const std::string& name,
                                 const RgbaImage& image, const std::optional<std::string>& svg,
                                 uint8_t pagina) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return Result<fs::path>::failure("Cartella di Nodaria non creata: " + ec.message());
    }
    std::string base = handoff_base_name(name);

    SaveOptions options;
    options.extension = "png";
    options.quality = 90;
    options.background = Rgb{255, 255, 255};
    Result<fs::path> png = save_image_file(image, folder / (base + "_preparata.png"), options);
    if (!png) {
        return png;
    }
    fs::path announced = png.value();

    if (svg) {
        // Through a temporary file too, so the sibling never reads half an SVG.
        fs::path svg_path = folder / (base + "_preparata.svg");
        fs::path temp = folder / (base + "_preparata.svg.tmp");
        if (auto err = write_through_temp(temp, svg_path, *svg, true)) {
            return Result<fs::path>::failure("SVG non salvato: " + *err);
        }
        announced = svg_path;
    }

    std::string text = handoff_return_text(announced, png.value(), pagina);
    if (auto err =
            write_through_temp(folder / "ritorno.tmp", folder / HANDOFF_RETURN_FILE, text, false)) {
        return Result<fs::path>::failure("ritorno.txt non scritto: " + *err);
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
    fs::path target = folder / INSTANCE_MARKER_FILE;
    fs::path temp = target;
    temp.replace_extension("tmp");
    write_through_temp(temp, target, instance_marker_text(seconds, ::getpid()), false);
}

void remove_instance_marker(const fs::path& folder) {
    fs::path target = folder / INSTANCE_MARKER_FILE;
    std::optional<std::string> text = read_whole_file(target);
    if (!text || !is_valid_utf8(*text)) {
        return;
    }
    std::string mine = "pid=" + std::to_string(static_cast<int64_t>(::getpid())) + "\n";
    if (text->find(mine) != std::string::npos) {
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
    fs::path file = folder / OPEN_REQUEST_FILE;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return {};
    }
    std::optional<std::string> text = read_whole_file(file);
    if (!text || !is_valid_utf8(*text)) {
        return {};
    }
    fs::remove(file, ec);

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
