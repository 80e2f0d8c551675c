/*
 * Reads a regular file whole on Linux. stat first refuses folders and other non-regular paths. The
 * file is then opened non-blocking and checked again through its descriptor, its size is held
 * against the limit, and its first bytes go through pread to check_image_header. Only then is the
 * body read into a buffer that grows if the file did. Each return after the open closes the
 * descriptor itself.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "geom/src/large_pages.h"
#include "src/formati/read_file.h"

namespace pelorin {

namespace {

std::string system_text(int err) {
    return std::strerror(err);
}

}  // namespace

Result<FileBytes> read_regular_file(const fs::path& path, uint64_t limit, bool& refused_content) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return Result<FileBytes>::failure(system_text(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return Result<FileBytes>::failure(system_text(EISDIR));
    }
    if (!S_ISREG(st.st_mode)) {
        return Result<FileBytes>::failure("non è un file normale");
    }
    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO after stat;
    // O_CLOEXEC keeps the descriptor from child processes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Result<FileBytes>::failure(system_text(errno));
    }
    struct stat fst {};
    // The path may have been replaced between stat and open, so the opened object itself is
    // checked again.
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        int err = errno;
        ::close(fd);
        return Result<FileBytes>::failure(S_ISREG(fst.st_mode) ? system_text(err)
                                                               : "non è un file normale");
    }
    if (static_cast<uint64_t>(fst.st_size) > limit) {
        ::close(fd);
        refused_content = true;
        return Result<FileBytes>::failure(TOO_LARGE_TEXT);
    }
    uint8_t head[HEADER_BYTES];
    ssize_t head_size;
    do {
        // pread at offset 0 leaves the file position alone, so the body read below starts at byte
        // 0 and takes in the header again. The call is retried on EINTR, and a short file gives a
        // short header.
        head_size = ::pread(fd, head, sizeof head, 0);
    } while (head_size < 0 && errno == EINTR);
    if (head_size < 0) {
        int err = errno;
        ::close(fd);
        return Result<FileBytes>::failure(system_text(err));
    }
    std::string header_error = check_image_header(head, static_cast<size_t>(head_size), path);
    if (!header_error.empty()) {
        ::close(fd);
        refused_content = true;
        return Result<FileBytes>::failure(header_error);
    }
    FileBytes file;
    try {
        // For a 1000-byte file room is 1001. A read that fills all 1001 bytes proves the file
        // grew, and room doubles to 2002.
        size_t room = static_cast<size_t>(fst.st_size) + 1;  // one spare byte shows growth
        file.data.reset(new uint8_t[room]);
        geom::advise_large_pages(file.data.get(), room);
        for (;;) {
            if (file.size == room) {
                // The file grew since it was measured: read on into a larger buffer.
                size_t bigger = room * 2;
                std::unique_ptr<uint8_t[]> grown(new uint8_t[bigger]);
                std::memcpy(grown.get(), file.data.get(), file.size);
                file.data = std::move(grown);
                room = bigger;
            }
            ssize_t n = ::read(fd, file.data.get() + file.size, room - file.size);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                int err = errno;
                ::close(fd);
                return Result<FileBytes>::failure(system_text(err));
            }
            // End of file. size counts what was actually read, which is less than measured if the
            // file shrank.
            if (n == 0) {
                break;
            }
            file.size += static_cast<size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return Result<FileBytes>::failure(system_text(ENOMEM));
    }
    ::close(fd);
    return file;
}

}  // namespace pelorin
