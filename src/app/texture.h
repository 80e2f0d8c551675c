#pragma once

// A reference to a texture uploaded by the window layer. The state stays
// headless: the window layer puts its own release into `owner`, so dropping
// the last handle frees the texture on the GPU.

#include <cstdint>
#include <memory>
#include <string>

namespace pelorin {

struct TextureHandle {
    std::string name;  // "immagine", "anteprima", "incollato", …
    uint64_t id = 0;   // the window layer's texture id
    uint32_t width = 0;
    uint32_t height = 0;
    std::shared_ptr<void> owner;
};

}  // namespace pelorin
