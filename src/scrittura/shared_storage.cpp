#include "src/scrittura/shared_storage.h"

#include "src/scrittura/temp_file.h"

namespace pelorin {

Result<bool> remove_leftover(const std::filesystem::path& leftover,
                             const std::filesystem::path& target, Leftover kind) {
    if (removal_may_free(leftover, target, kind)) {
        keep_apart(leftover);
        return false;
    }
    Result<Done> gone = remove_name(leftover);
    if (!gone) {
        return Result<bool>::failure(gone.error());
    }
    return true;
}

}  // namespace pelorin
