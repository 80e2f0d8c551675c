#pragma once

// The system clipboard as the document code sees it: offer an image, read
// an image. Failures are silent by design: copy keeps its own copy of the
// piece anyway, and paste falls back to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/base/result.h"

namespace pelorin {

// What a clipboard owner handed over: claimed size and RGBA bytes, row-major,
// straight alpha. Not trusted until accept_clipboard_image says so. Data
// declared as an image that could not be decoded comes without pixels and
// with the reason.
enum class ClipboardProblem : uint8_t { None, TooLarge, Damaged };
struct ClipboardImage {
    uint64_t width = 0;
    uint64_t height = 0;
    std::vector<uint8_t> bytes;
    ClipboardProblem problem = ClipboardProblem::None;
};

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // False when the image could not be offered. The service keeps the
    // shared piece itself rather than a copy, and encodes it for other
    // programs only when one asks.
    virtual bool offer_image(std::shared_ptr<const RgbaImage> image) = 0;
    virtual std::optional<ClipboardImage> read_image() = 0;
};

// For tests and sessions without a display: offers nothing, reads nothing.
class NoClipboard final : public ClipboardService {
public:
    bool offer_image(std::shared_ptr<const RgbaImage>) override { return false; }
    std::optional<ClipboardImage> read_image() override { return std::nullopt; }
};

// The system's clipboard, one form per system: on Linux the X11 clipboard
// of the display named by DISPLAY, on Windows the Windows clipboard of this
// thread. A NoClipboard when the system offers none. Made and used on the
// thread that runs the window.
std::shared_ptr<ClipboardService> make_system_clipboard();

inline constexpr const char* CLIPBOARD_TOO_LARGE_TEXT =
    "L'immagine negli appunti è troppo grande da aprire";
inline constexpr const char* CLIPBOARD_DAMAGED_TEXT = "L'immagine negli appunti è danneggiata";

// The image a paste may use: non-empty, within the decoder's 2 GiB cap, and
// with at least width × height × 4 bytes (only those are kept). Carries the
// sRGB tag. Otherwise the status text that says why not.
Result<RgbaImage> accept_clipboard_image(ClipboardImage image);

// A whole PNG file, the form clipboards exchange pictures in with straight
// alpha kept exactly; none when it cannot be made, or when the bytes are not
// a PNG file. A PNG file that does not decode comes back with its problem.
std::optional<std::vector<uint8_t>> image_to_clipboard_png(const RgbaImage& image);
std::optional<ClipboardImage> image_from_clipboard_png(const uint8_t* data, size_t size);
// Bytes another program declared as a picture: decoded, or the problem.
ClipboardImage clipboard_image_from_bytes(const uint8_t* data, size_t size);

}  // namespace pelorin
