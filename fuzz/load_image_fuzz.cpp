// Feeds arbitrary bytes to the image loader. The name hint cycles with the
// input's length so that the extension fallback (the only way to TGA) is
// explored too; the decoding limit is lowered to keep runs fast.

#include <cstddef>
#include <cstdint>

#include "src/formati/formati.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const hints[] = {"f.tga", "f.png", "f.jpg", "f.gif", "f.webp",
                                        "f.tif", "f.bmp", "f.ico", "f"};
    const char* hint = hints[size % (sizeof hints / sizeof hints[0])];
    pelorin::Result<pelorin::RgbaImage> image =
        pelorin::load_image_bytes(data, size, hint, uint64_t{64} << 20);
    if (image.ok() && !image->valid()) {
        __builtin_trap();  // a decoded image must hold width × height × 4 bytes
    }
    return 0;
}
