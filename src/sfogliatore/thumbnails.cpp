#include <algorithm>
#include <cmath>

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
    auto [w, h] = thumbnail_size(image.width, image.height);
    // One thread: thumbnails are background work and must not crowd out a
    // running job or the window.
    return resize_image_threads(image, w, h, 1);
}

void thumbnail_job(StreamSender<Thumbnail> sender, std::vector<fs::path> paths) {
    try {
        for (fs::path& path : paths) {
            if (!sender.receiver_alive()) {
                return;  // the folder changed or the chooser closed
            }
            Result<RgbaImage> loaded = load_image_file(path);
            if (!loaded) {
                continue;  // the cell keeps its placeholder
            }
            RgbaImage small = make_thumbnail(loaded.value());
            if (!sender.send(Thumbnail{std::move(path), std::move(small)})) {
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
        if (thumbnail_receiver->try_receive(message) != Received::Message) {
            break;
        }
        ++taken;
        Texture texture(textures, lossy_path_text(message->path), message->image,
                        THUMBNAIL_TEXTURE_OPTIONS);
        thumbnail_textures.insert_or_assign(std::move(message->path), std::move(texture));
    }
    commands.request_repaint();
}

}  // namespace pelorin
