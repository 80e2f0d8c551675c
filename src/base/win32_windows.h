#pragma once

// Small helpers the Windows forms share. Included only by *_windows.cpp.

#include <windows.h>

#include <string>

namespace pelorin {

// Owns a handle from CreateFileW and the like; closes it once.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
    OwnedHandle& operator=(OwnedHandle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    ~OwnedHandle() { reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    // Closes now; false when the system reported a failure.
    bool reset() {
        bool ok = true;
        if (valid()) {
            ok = CloseHandle(h_) != 0;
        }
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The system's text for an error code as UTF-8, trimmed; "errore N" when
// the system has none.
std::string windows_error_text(DWORD code);

}  // namespace pelorin
