/*
 * Reads a small file on Linux without blocking: the descriptor is opened non-blocking, fstat
 * refuses anything but a regular file or one above the cap, and the bytes are read into a buffer
 * one byte longer than the stated size. The held-file choice is ignored here. Each exit closes the
 * descriptor, and a failed fstat or read leaves the status Failed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "src/base/file_system.h"
#include "src/scrittura/small_file.h"

namespace pelorin {

SmallFile read_small_file(const std::filesystem::path& path, size_t cap, HeldFile) {
    SmallFile out;
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.status =
            error_means_absent(errno) ? SmallFile::Status::Missing : SmallFile::Status::Failed;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = SmallFile::Status::NotRegular;
        return out;
    }
    if (static_cast<unsigned long long>(st.st_size) > cap) {
        ::close(fd);
        out.status = SmallFile::Status::TooLarge;
        return out;
    }
    // Read at most one byte beyond the cap: a file still growing is caught.
    std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            // Only a buffer of cap + 1 that is full reaches here, so the file passed the cap.
            if (bytes.size() > cap) {
                ::close(fd);
                out.status = SmallFile::Status::TooLarge;
                return out;
            }
            bytes.resize(std::min(cap + 1, bytes.size() * 2));
        }
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return out;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file that shrank meanwhile is trimmed to the bytes actually read.
    bytes.resize(done);
    out.status = SmallFile::Status::Read;
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace pelorin
