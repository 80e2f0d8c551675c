// The one translation unit that compiles stb_image: BMP and TGA only, with
// an allocator that refuses anything beyond the decoding limit.

#include <algorithm>
#include <cstdlib>

#include "src/formati/codecs.h"
#include "src/formati/formati.h"

namespace {

// Allocations over DECODE_LIMIT return null, which stb_image treats as a failed decode.
void* capped_malloc(size_t size) {
    return size > pelorin::DECODE_LIMIT ? nullptr : std::malloc(size);
}
// Marked maybe_unused because this stb build, limited to BMP and TGA, may never call it.
[[maybe_unused]] void* capped_realloc(void* p, size_t size) {
    return size > pelorin::DECODE_LIMIT ? nullptr : std::realloc(p, size);
}

}  // namespace

#define STBI_MALLOC(sz) capped_malloc(sz)
#define STBI_REALLOC(p, sz) capped_realloc(p, sz)
#define STBI_FREE(p) std::free(p)
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace pelorin {

Result<RgbaImage> decode_with_stb(ByteView bytes) {
    // stb_image takes the length as an int, so larger inputs are refused before the cast.
    if (bytes.size > 0x7FFFFFFF) {
        return Result<RgbaImage>::failure("file troppo grande");
    }
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels makes stb return RGBA whatever the file stores.
    stbi_uc* data =
        stbi_load_from_memory(bytes.data, static_cast<int>(bytes.size), &w, &h, &channels, 4);
    if (data == nullptr) {
        // The failure reason can be null, and the generic text covers that case.
        const char* why = stbi_failure_reason();
        return Result<RgbaImage>::failure(why ? why : "immagine non valida");
    }
    RgbaImage image;
    // A zero side or a failed allocate_image gives no image; the bytes copied are as many as
    // image.pixels holds.
    bool ok =
        w > 0 && h > 0 && allocate_image(image, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    if (ok) {
        std::copy(data, data + image.pixels.size(), image.pixels.begin());
    }
    // The stb buffer is freed on both paths before returning.
    stbi_image_free(data);
    if (!ok) {
        return Result<RgbaImage>::failure("memoria esaurita");
    }
    return image;
}

}  // namespace pelorin
