// The Windows clipboard: an offered picture goes on it whole, at once, as a
// PNG file (the registered "PNG" format other programs exchange, which keeps
// straight alpha exactly), as CF_DIBV5 with alpha and as CF_DIB; the system
// keeps it after the program ends. Reading takes the first of those three
// that decodes.

#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "src/app/piattaforma/clipboard.h"
#include "src/app/piattaforma/clipboard_dib.h"

namespace pelorin {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"PelorinAppunti";
// Another program may hold the clipboard open for a moment.
constexpr int OPEN_ATTEMPTS = 10;
constexpr auto OPEN_PAUSE = std::chrono::milliseconds(10);

bool open_clipboard(HWND owner) {
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        if (OpenClipboard(owner)) {
            return true;
        }
        std::this_thread::sleep_for(OPEN_PAUSE);
    }
    return false;
}

// Puts one block on the opened clipboard; the system owns it afterwards.
bool set_block(UINT format, const std::vector<uint8_t>& bytes) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (memory == nullptr) {
        return false;
    }
    void* p = GlobalLock(memory);
    if (p == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    if (SetClipboardData(format, memory) == nullptr) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

// A copy of one block of the opened clipboard.
std::optional<std::vector<uint8_t>> get_block(UINT format) {
    if (!IsClipboardFormatAvailable(format)) {
        return std::nullopt;
    }
    HANDLE memory = GetClipboardData(format);
    if (memory == nullptr) {
        return std::nullopt;
    }
    const void* p = GlobalLock(memory);
    if (p == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> out;
    try {
        const auto* bytes = static_cast<const uint8_t*>(p);
        out.emplace(bytes, bytes + GlobalSize(memory));
    } catch (...) {
        out.reset();
    }
    GlobalUnlock(memory);
    return out;
}

class WindowsClipboard final : public ClipboardService {
public:
    WindowsClipboard(HWND owner, UINT png_format) : owner_(owner), png_format_(png_format) {}
    ~WindowsClipboard() override { DestroyWindow(owner_); }
    WindowsClipboard(const WindowsClipboard&) = delete;
    WindowsClipboard& operator=(const WindowsClipboard&) = delete;

    bool offer_image(const RgbaImage& image) override {
        std::optional<std::vector<uint8_t>> png, dibv5, dib;
        try {
            png = image_to_clipboard_png(image);
            dibv5 = image_to_dibv5(image);
            dib = image_to_dib(image);
        } catch (...) {
            return false;  // out of memory: nothing offered
        }
        if (!open_clipboard(owner_)) {
            return false;
        }
        bool offered = false;
        if (EmptyClipboard()) {
            // Richest first: readers that walk the formats in order meet
            // the exact one before the approximations.
            if (png && png_format_ != 0) {
                offered = set_block(png_format_, *png) || offered;
            }
            offered = set_block(CF_DIBV5, *dibv5) || offered;
            offered = set_block(CF_DIB, *dib) || offered;
        }
        CloseClipboard();
        return offered;
    }

    std::optional<ClipboardImage> read_image() override {
        if (!open_clipboard(owner_)) {
            return std::nullopt;
        }
        std::optional<ClipboardImage> out;
        try {
            if (png_format_ != 0) {
                if (auto bytes = get_block(png_format_)) {
                    out = image_from_clipboard_png(bytes->data(), bytes->size());
                }
            }
            for (UINT format : {UINT{CF_DIBV5}, UINT{CF_DIB}}) {
                if (out) {
                    break;
                }
                if (auto bytes = get_block(format)) {
                    out = image_from_dib(bytes->data(), bytes->size());
                }
            }
        } catch (...) {
            out.reset();
        }
        CloseClipboard();
        return out;
    }

private:
    HWND owner_;
    UINT png_format_;
};

}  // namespace

std::shared_ptr<ClipboardService> make_system_clipboard() {
    try {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = WINDOW_CLASS;
        // A second service finds the class already there.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return std::make_shared<NoClipboard>();
        }
        // A message-only window: it owns what is put on the clipboard.
        HWND owner = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     instance, nullptr);
        if (owner == nullptr) {
            return std::make_shared<NoClipboard>();
        }
        return std::make_shared<WindowsClipboard>(owner, RegisterClipboardFormatW(L"PNG"));
    } catch (...) {
        return std::make_shared<NoClipboard>();
    }
}

}  // namespace pelorin
