#include <algorithm>
#include <cstring>
#include <new>

#include "geom/src/large_pages.h"
#include "src/base/win32_windows.h"
#include "src/formati/read_file.h"

namespace pelorin {

namespace {

constexpr const char* NOT_A_FILE_TEXT = "non è un file normale";

Result<FileBytes> system_failure(DWORD err) {
    return Result<FileBytes>::failure(windows_error_text(err));
}

// Reads until `room` is full or the file ends; false on a read error.
bool read_into(HANDLE h, uint8_t* data, size_t room, size_t& size) {
    while (size < room) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(room - size, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(h, data + size, want, &n, nullptr)) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        size += n;
    }
    return true;
}

}  // namespace

// Others may read, write or delete the file meanwhile, as on Linux; a
// folder, pipe or device is refused by what the opened handle is.
Result<FileBytes> read_regular_file(const fs::path& path, uint64_t limit, bool& refused_content) {
    OwnedHandle h(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.valid()) {
        return system_failure(GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) {
        return system_failure(GetLastError());
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Result<FileBytes>::failure(windows_error_text(ERROR_DIRECTORY));
    }
    if (GetFileType(h.get()) != FILE_TYPE_DISK) {
        return Result<FileBytes>::failure(NOT_A_FILE_TEXT);
    }
    const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) {
        refused_content = true;
        return Result<FileBytes>::failure(TOO_LARGE_TEXT);
    }
    FileBytes file;
    try {
        size_t room = static_cast<size_t>(size) + 1;  // one spare byte shows growth
        file.data.reset(new uint8_t[room]);
        geom::advise_large_pages(file.data.get(), room);
        // The header first: a file no decoder takes is not read further.
        if (!read_into(h.get(), file.data.get(), std::min(room, HEADER_BYTES), file.size)) {
            return system_failure(GetLastError());
        }
        std::string header_error = check_image_header(file.data.get(), file.size, path);
        if (!header_error.empty()) {
            refused_content = true;
            return Result<FileBytes>::failure(header_error);
        }
        for (;;) {
            if (!read_into(h.get(), file.data.get(), room, file.size)) {
                return system_failure(GetLastError());
            }
            if (file.size < room) {
                break;
            }
            // The file grew since it was measured: read on into a larger buffer.
            size_t bigger = room * 2;
            std::unique_ptr<uint8_t[]> grown(new uint8_t[bigger]);
            std::memcpy(grown.get(), file.data.get(), file.size);
            file.data = std::move(grown);
            room = bigger;
        }
    } catch (const std::bad_alloc&) {
        return system_failure(ERROR_NOT_ENOUGH_MEMORY);
    }
    return file;
}

}  // namespace pelorin
