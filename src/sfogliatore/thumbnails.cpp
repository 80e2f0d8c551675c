#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "src/base/text_utf8.h"
#include "src/formati/formati.h"
#include "src/ops/parallel.h"
#include "src/sfogliatore/file_chooser.h"

namespace pelorin {

namespace {

uint32_t scaled_side(uint32_t side, double ratio) {
    double v = std::round(static_cast<double>(side) * ratio);
    v = std::clamp(v, 1.0, static_cast<double>(THUMBNAIL_SIDE));
    return static_cast<uint32_t>(v);
}

// Linear both ways, clamped at the edges, no mipmaps.
constexpr TextureOptions THUMBNAIL_TEXTURE_OPTIONS{false, false, false};

}  // namespace

std::pair<uint32_t, uint32_t> thumbnail_size(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) {
        return {1, 1};
    }
    const double side = THUMBNAIL_SIDE;
    double ratio = std::min(side / width, side / height);
    return {scaled_side(width, ratio), scaled_side(height, ratio)};
}

RgbaImage make_thumbnail(const RgbaImage& image) {
    return make_thumbnail(image, image.width, image.height);
}

RgbaImage make_thumbnail(const RgbaImage& image, uint32_t width, uint32_t height) {
    auto [w, h] = thumbnail_size(width, height);
    // One thread: thumbnails are background work and must not crowd out a
    // running job or the window.
    return resize_image_threads(image, w, h, 1);
}

namespace {

// The thumbnail of one file, or an empty image when it cannot be read.
// None when only its size stands in the way, as its length or header tells:
// such a file may well open, so its cell keeps the placeholder.
std::optional<RgbaImage> thumbnail_of(const fs::path& path) {
    bool over_limit = false;
    Result<FitPicture> loaded =
        load_image_to_fit(path, THUMBNAIL_SIDE, THUMBNAIL_DECODE_LIMIT, &over_limit);
    if (over_limit) {
        return std::nullopt;
    }
    if (!loaded) {
        return RgbaImage{};
    }
    return make_thumbnail(loaded->image, loaded->width, loaded->height);
}

}  // namespace

void thumbnail_job(StreamSender<Thumbnail> sender, std::vector<fs::path> paths,
                   std::shared_ptr<std::mutex> gate) {
    try {
        for (fs::path& path : paths) {
            std::unique_lock<std::mutex> turn;
            if (gate) {
                turn = std::unique_lock<std::mutex>(*gate);
            }
            if (!sender.receiver_alive()) {
                return;  // the folder changed or the chooser closed
            }
            std::optional<RgbaImage> small = thumbnail_of(path);
            if (turn) {
                turn.unlock();
            }
            if (!small) {
                continue;
            }
            if (!sender.send(Thumbnail{std::move(path), std::move(*small)})) {
                return;  // nobody looks at this folder any more
            }
        }
    } catch (...) {
        // Out of memory or a codec's throw: the remaining cells keep their
        // placeholders; the dropped sender tells the chooser the job ended.
    }
}

void FileChooser::poll_thumbnails(TextureStore& textures, WindowCommands& commands) {
    if (!thumbnail_receiver) {
        return;
    }
    int taken = 0;
    while (taken < THUMBNAILS_PER_FRAME) {
        std::optional<Thumbnail> message;
        Received received = thumbnail_receiver->try_receive(message);
        if (received == Received::SenderGone) {
            // The job ended and everything it sent was taken: no more frames
            // are needed for thumbnails.
            thumbnail_receiver.reset();
            return;
        }
        if (received != Received::Message) {
            break;
        }
        ++taken;
        if (message->image.empty()) {
            unreadable_files.insert(std::move(message->path));
            continue;
        }
        Texture texture(textures, lossy_path_text(message->path), message->image,
                        THUMBNAIL_TEXTURE_OPTIONS);
        thumbnail_textures.insert_or_assign(std::move(message->path), std::move(texture));
    }
    commands.request_repaint();
}

}  // namespace pelorin
