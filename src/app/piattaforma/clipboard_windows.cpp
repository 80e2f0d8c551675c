// The Windows clipboard: an offered picture is announced as a PNG file (the
// registered "PNG" format other programs exchange, which keeps straight alpha
// exactly), as CF_DIBV5 with alpha and as CF_DIB, and encoded only in the
// format another program asks for (delayed rendering), so a copy costs no
// encoding and holds no second picture. When the program ends, the system
// asks for every format, so the picture stays on the clipboard. Reading takes
// the first of those three that decodes.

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

LRESULT CALLBACK owner_procedure(HWND window, UINT message, WPARAM w, LPARAM l);

class WindowsClipboard final : public ClipboardService {
public:
    WindowsClipboard(HWND owner, UINT png_format) : owner_(owner), png_format_(png_format) {
        SetWindowLongPtrW(owner_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // Destroying the owner window makes the system ask for every format still
    // announced, while the piece is still here.
    ~WindowsClipboard() override { DestroyWindow(owner_); }
    WindowsClipboard(const WindowsClipboard&) = delete;
    WindowsClipboard& operator=(const WindowsClipboard&) = delete;

    bool offer_image(std::shared_ptr<const RgbaImage> image) override {
        if (!image || !open_clipboard(owner_)) {
            return false;
        }
        bool offered = false;
        if (EmptyClipboard()) {  // forgets what was offered before
            offered_ = std::move(image);
            // Richest first: readers that walk the formats in order meet
            // the exact one before the approximations.
            for (UINT format : announced()) {
                SetClipboardData(format, nullptr);
            }
            offered = true;
        }
        CloseClipboard();
        return offered;
    }

    std::optional<ClipboardImage> read_image() override {
        if (!open_clipboard(owner_)) {
            return std::nullopt;
        }
        std::optional<ClipboardImage> from_png, out;
        try {
            if (png_format_ != 0) {
                if (auto bytes = get_block(png_format_)) {
                    from_png = image_from_clipboard_png(bytes->data(), bytes->size());
                }
            }
            if (from_png && from_png->problem == ClipboardProblem::None) {
                out = std::move(from_png);
            }
            for (UINT format : {UINT{CF_DIBV5}, UINT{CF_DIB}}) {
                if (out) {
                    break;
                }
                if (auto bytes = get_block(format)) {
                    out = image_from_dib(bytes->data(), bytes->size());
                }
            }
            // A PNG file that says why it could not be read, when no
            // bitmap stands in for it.
            if (!out) {
                out = std::move(from_png);
            }
        } catch (...) {
            out.reset();
        }
        CloseClipboard();
        return out;
    }

    // Another program asks for one format; the clipboard is open already.
    void render(UINT format) {
        if (!offered_) {
            return;
        }
        std::optional<std::vector<uint8_t>> bytes;
        try {
            if (format == png_format_ && png_format_ != 0) {
                bytes = image_to_clipboard_png(*offered_);
            } else if (format == CF_DIBV5) {
                bytes = image_to_dibv5(*offered_);
            } else if (format == CF_DIB) {
                bytes = image_to_dib(*offered_);
            }
        } catch (...) {
            return;  // out of memory: that format stays empty
        }
        if (bytes) {
            set_block(format, *bytes);
        }
    }

    // The program ends while its piece is on the clipboard.
    void render_all() {
        if (!offered_ || !open_clipboard(owner_)) {
            return;
        }
        if (GetClipboardOwner() == owner_) {
            for (UINT format : announced()) {
                render(format);
            }
        }
        CloseClipboard();
    }

    // Someone else emptied the clipboard: the piece is no longer offered.
    void forget() { offered_.reset(); }

private:
    std::vector<UINT> announced() const {
        std::vector<UINT> formats;
        if (png_format_ != 0) {
            formats.push_back(png_format_);
        }
        formats.push_back(CF_DIBV5);
        formats.push_back(CF_DIB);
        return formats;
    }

    HWND owner_;
    UINT png_format_;
    std::shared_ptr<const RgbaImage> offered_;
};

LRESULT CALLBACK owner_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* service = reinterpret_cast<WindowsClipboard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (service != nullptr) {
        switch (message) {
            case WM_RENDERFORMAT:
                service->render(static_cast<UINT>(w));
                return 0;
            case WM_RENDERALLFORMATS:
                service->render_all();
                return 0;
            case WM_DESTROYCLIPBOARD:
                service->forget();
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

std::shared_ptr<ClipboardService> make_system_clipboard() {
    try {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = owner_procedure;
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
