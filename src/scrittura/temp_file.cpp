// The two steps of a whole-file write, the same on every system.

#include "src/scrittura/temp_file.h"

namespace pelorin {

namespace fs = std::filesystem;

Result<Done> write_file_whole(const fs::path& target, std::string_view bytes, mode_t mode,
                              DiskFlush flush, Existing existing, StaleTemps* stale) {
    Result<fs::path> temp = write_temp_file(target, bytes, mode, flush, stale);
    if (!temp) {
        return Result<Done>::failure(temp.error());
    }
    return move_temp_over(temp.value(), target, flush, existing);
}

}  // namespace pelorin
