/*
 * Linux form: the bytes getenv gives, kept only when they are valid UTF-8, so an empty value stays
 * present.
 */
#include "src/app/piattaforma/environment.h"

#include <cstdlib>

#include "src/base/text_utf8.h"

namespace pelorin {

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace pelorin
