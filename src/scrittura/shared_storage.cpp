#include "src/scrittura/shared_storage.h"

#include "src/scrittura/temp_file.h"

namespace pelorin {

Result<Done> remove_leftover(const std::filesystem::path& leftover,
                             const std::filesystem::path& target) {
    if (removal_may_free(leftover, target)) {
        return Done{};
    }
    return remove_name(leftover);
}

}  // namespace pelorin
