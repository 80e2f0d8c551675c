#include "src/base/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace pelorin {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> temp_counter{0};

// Process id, a counter and the clock's low bits: unique within the process
// and unlikely to meet another writer's name; a name taken anyway is skipped.
std::string unique_token() {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%u-%04lx", static_cast<long>(::getpid()),
                  temp_counter.fetch_add(1), static_cast<unsigned long>(now) & 0xFFFFu);
    return text;
}

std::string write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::strerror(errno);
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<fs::path> write_temp_file(const fs::path& target, std::string_view bytes, mode_t mode) {
    fs::path folder = target.parent_path();
    std::string stem = target.filename().native();
    if (stem.empty()) {
        stem = "file";
    }
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        fs::path temp = folder / (stem + "." + unique_token() + ".tmp");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) {
                continue;  // someone's file, link or FIFO: another name
            }
            return Result<fs::path>::failure(std::strerror(errno));
        }
        std::string error = write_all(fd, bytes);
        if (::close(fd) != 0 && error.empty()) {
            error = std::strerror(errno);
        }
        if (!error.empty()) {
            ::unlink(temp.c_str());
            return Result<fs::path>::failure(error);
        }
        return temp;
    }
    return Result<fs::path>::failure(std::strerror(EEXIST));
}

Result<Done> move_temp_over(const fs::path& temp, const fs::path& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Result<Done>::failure(std::strerror(err));
    }
    return Done{};
}

void discard_temp_file(const fs::path& temp) {
    ::unlink(temp.c_str());
}

Result<Done> write_file_whole(const fs::path& target, std::string_view bytes, mode_t mode) {
    Result<fs::path> temp = write_temp_file(target, bytes, mode);
    if (!temp) {
        return Result<Done>::failure(temp.error());
    }
    return move_temp_over(temp.value(), target);
}

}  // namespace pelorin
