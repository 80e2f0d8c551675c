// The X11 clipboard: a thread with its own connection and a hidden window
// owns CLIPBOARD for as long as the service lives (an X selection dies with
// its owner), answers TARGETS, TIMESTAMP and image/png, and sends large
// data by INCR. The offered piece is shared, not copied, and encoded as PNG
// on that thread only when another program first asks for it. Reading
// converts image/png from the current owner on a short-lived connection of
// the calling thread, INCR included, within a time limit.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "src/app/piattaforma/clipboard_linux.h"
#include "src/formati/formati.h"

// Xlib defines macros such as None and Success: it comes after our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pelorin {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A step of a transfer (the answer to a request, or the next INCR chunk)
// that takes longer than this ends the transfer.
constexpr auto STEP_LIMIT = std::chrono::milliseconds(3000);
// Whole reads stop after this, however steadily the data comes.
constexpr auto READ_LIMIT = std::chrono::seconds(30);
// Largest INCR piece; the constructor may pick a smaller one from the server's request size, never
// below 4096 bytes.
constexpr size_t INCR_CHUNK = 256 * 1024;

// Xlib's error handler is one per process, and its default ends the
// process. Errors on our own connections (typically a requestor window that
// vanished mid-transfer) are expected and ignored; others go on to whatever
// handler was there before.
std::mutex g_error_mutex;
// Connections opened by this file; the set is created once in install_error_handler_once, which
// must run before open_our_display or close_our_display touch it.
std::set<Display*>* g_our_displays = nullptr;
XErrorHandler g_previous_handler = nullptr;

// Returning 0 drops the error; for connections not in the set the handler found at installation
// decides, and with none the error is dropped as well.
int clipboard_error_handler(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_error_mutex);
        if (g_our_displays && g_our_displays->count(display)) {
            return 0;
        }
        previous = g_previous_handler;
    }
    return previous ? previous(display, event) : 0;
}

// XInitThreads must precede every other Xlib call, since the owner thread and reading callers use
// Xlib at the same time on separate connections; call_once keeps a second service from stacking
// another handler.
void install_error_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        std::lock_guard lock(g_error_mutex);
        g_our_displays = new std::set<Display*>();
        g_previous_handler = XSetErrorHandler(clipboard_error_handler);
    });
}

// Registers the connection so its errors are ignored; a failed open registers nothing.
Display* open_our_display(const char* name) {
    Display* d = XOpenDisplay(name);
    if (d) {
        std::lock_guard lock(g_error_mutex);
        g_our_displays->insert(d);
    }
    return d;
}

// The display leaves the set only after XCloseDisplay, so errors reported while it closes are
// still ignored.
void close_our_display(Display* d) {
    if (!d) {
        return;
    }
    XCloseDisplay(d);
    std::lock_guard lock(g_error_mutex);
    g_our_displays->erase(d);
}

// PELORIN_APPUNTI serves both as the owner's time probe on its own window and as the destination
// property when this program reads from another owner.
struct Atoms {
    Atom clipboard, targets, timestamp, png, incr, atom_pair, property;
    explicit Atoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False)),
          targets(XInternAtom(d, "TARGETS", False)),
          timestamp(XInternAtom(d, "TIMESTAMP", False)),
          png(XInternAtom(d, "image/png", False)),
          incr(XInternAtom(d, "INCR", False)),
          atom_pair(XInternAtom(d, "ATOM_PAIR", False)),
          property(XInternAtom(d, "PELORIN_APPUNTI", False)) {}
};

// Waits until `d` has an event queued or the deadline passes.
bool wait_for_event(Display* d, SteadyClock::time_point deadline) {
    // XPending flushes and counts queued events; poll sleeps at most a second per round so the
    // deadline is rechecked, and a poll error other than EINTR ends the wait as if it had expired.
    while (XPending(d) == 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        int ms = static_cast<int>(std::min<int64_t>(left.count(), 1000));
        if (poll(&p, 1, ms) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Takes the property off the window; none when it is missing.
struct PropertyData {
    Atom type = None;
    int format = 0;
    std::vector<uint8_t> bytes;
};

std::optional<PropertyData> take_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for LONG_MAX/4 four-byte units, in effect the whole property, and deletes it in the
    // same request; that deletion is what tells an INCR sender to go on.
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
    PropertyData out;
    out.type = type;
    out.format = format;
    if (data) {
        // Xlib hands 32-bit items as longs; only 8-bit data is read as bytes.
        if (format == 8) {
            out.bytes.assign(data, data + count);
        } else if (format == 32 && count > 0) {
            // Only the first 32-bit item is kept, as a native long, which is all an INCR size
            // announcement holds.
            long first = reinterpret_cast<long*>(data)[0];
            out.bytes.resize(sizeof first);
            std::memcpy(out.bytes.data(), &first, sizeof first);
        }
        XFree(data);
    }
    // A missing property comes back as Success with type None; it is reported as none after the
    // buffer is freed.
    if (type == None) {
        return std::nullopt;
    }
    return out;
}

// offer_image and read_image touch shared fields only under mutex_ and wake the owner thread,
// while all work on display_ happens on that thread; an image passes from pending_ through
// take_ownership to owned_image_, and owned_png fills png_ when a requestor first asks for
// image/png.
class X11Clipboard final : public ClipboardService {
public:
    X11Clipboard(std::string display_name, Display* display, int wake_read, int wake_write)
        : display_name_(std::move(display_name)),
          display_(display),
          atoms_(display),
          wake_read_(wake_read),
          wake_write_(wake_write) {
        // The hidden 1×1 window owns the selection, receives requests, and gets PropertyNotify for
        // its own properties, which server_time relies on.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        // Request sizes count four-byte units and the extended size is 0 when the server lacks it;
        // half the byte size is used per property write, kept within 4096 to INCR_CHUNK. Example:
        // 65535 units give 262140 bytes, half is 131070.
        long max_request = XExtendedMaxRequestSize(display_);
        if (max_request == 0) {
            max_request = XMaxRequestSize(display_);
        }
        chunk_ = std::clamp<size_t>(static_cast<size_t>(max_request) * 4 / 2, 4096, INCR_CHUNK);
        XFlush(display_);
        // The thread starts last, once every field it reads is set.
        thread_ = std::thread([this] { run(); });
    }

    // stop_ is set under the lock and the pipe written so the thread leaves its poll at once; it
    // is joined before display_ is closed because run still uses it.
    ~X11Clipboard() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        close_our_display(display_);
        ::close(wake_read_);
        ::close(wake_write_);
    }

    // Only stores the image and wakes the thread, which takes ownership later; until then
    // owned_image_ is empty and requests are refused, while read_image already returns the new
    // image from pending_. False once stopping or after the thread failed.
    bool offer_image(std::shared_ptr<const RgbaImage> image) override {
        if (!image) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            if (stop_ || failed_) {
                return false;
            }
            pending_ = std::move(image);
            // The piece it replaces, and its encoding, go now.
            owned_image_.reset();
            png_.reset();
        }
        wake();
        return true;
    }

    // pending_ comes first so a just-offered image reads back before the thread owns the
    // selection; only when nothing is held does it ask the server, and any exception gives none.
    std::optional<ClipboardImage> read_image() override {
        try {
            std::shared_ptr<const RgbaImage> own;
            {
                std::lock_guard lock(mutex_);
                own = pending_ ? pending_ : owned_image_;
            }
            if (own) {
                // We are the owner: no need to go round the server.
                return ClipboardImage{own->width, own->height, own->pixels};
            }
            return read_from_owner();
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    // One INCR send in progress, keyed by requestor window and property; offset counts bytes
    // already sent and deadline is renewed at each chunk.
    struct Transfer {
        Window requestor;
        Atom property;
        std::shared_ptr<const std::vector<uint8_t>> data;
        size_t offset = 0;
        SteadyClock::time_point deadline;
    };

    // The pipe is non-blocking: when it is full the write fails, but the read end is then already
    // readable, so the wake still arrives.
    void wake() {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
    }

    // Any exception ends the thread, marks failed_ so later offers are refused, and drops
    // owned_image_.
    void run() {
        try {
            loop();
        } catch (...) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            owned_image_.reset();
        }
    }

    // Each pass drains queued events, checks stop_, takes any pending offer and goes round again
    // to handle what came meanwhile, then expires stalled transfers, flushes and sleeps up to a
    // second on the X connection and the wake pipe.
    void loop() {
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle_event(event);
            }
            std::shared_ptr<const RgbaImage> offer;
            {
                std::lock_guard lock(mutex_);
                if (stop_) {
                    return;
                }
                offer = pending_;
            }
            if (offer) {
                take_ownership(offer);
                continue;
            }
            expire_transfers();
            XFlush(display_);
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
            poll(fds, 2, 1000);
            // Up to 64 wake bytes are drained per pass; several wakes fold into one pass, and any
            // left over just cause another.
            if (fds[1].revents & POLLIN) {
                char buf[64];
                [[maybe_unused]] ssize_t n = ::read(wake_read_, buf, sizeof buf);
            }
        }
    }

    // XWindowEvent blocks until that PropertyNotify on our window arrives and removes only that
    // event, so ownership is taken at a real server time, the one TIMESTAMP later reports.
    Time server_time() {
        // A zero-length append gives a PropertyNotify carrying the time.
        XChangeProperty(display_, window_, atoms_.property, XA_STRING, 8, PropModeAppend, nullptr,
                        0);
        XEvent event;
        XWindowEvent(display_, window_, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    // The server can refuse ownership without an error, so it is read back. pending_ is cleared
    // only if it is still this image, so a newer offer made meanwhile waits for the next pass;
    // png_ always goes as it belonged to the previous image.
    void take_ownership(const std::shared_ptr<const RgbaImage>& image) {
        Time time = server_time();
        XSetSelectionOwner(display_, atoms_.clipboard, window_, time);
        bool owned = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
        std::lock_guard lock(mutex_);
        if (pending_ == image) {
            pending_.reset();
        }
        png_.reset();
        if (owned) {
            owned_image_ = image;
            own_time_ = time;
        } else {
            owned_image_.reset();
        }
    }

    // The PNG of what we own, encoded at the first request and kept while
    // we own it; none when encoding fails.
    std::shared_ptr<const std::vector<uint8_t>> owned_png(
        const std::shared_ptr<const RgbaImage>& image) {
        {
            std::lock_guard lock(mutex_);
            // The cache answers only while it still belongs to the image being asked for.
            if (png_ && owned_image_ == image) {
                return png_;
            }
        }
        // Encoding runs outside the lock so offers and reads from other threads are not held up by
        // it.
        std::shared_ptr<const std::vector<uint8_t>> png;
        try {
            SaveOptions options;
            options.extension = "png";
            Result<std::vector<uint8_t>> encoded = encode_image(*image, options);
            if (!encoded) {
                return nullptr;
            }
            png = std::make_shared<const std::vector<uint8_t>>(std::move(encoded.value()));
        } catch (...) {
            return nullptr;
        }
        // An offer or a SelectionClear may have replaced owned_image_ during encoding; then the
        // result is not cached but still answers this request.
        std::lock_guard lock(mutex_);
        if (owned_image_ == image) {
            png_ = png;
        }
        return png;
    }

    void handle_event(const XEvent& event) {
        switch (event.type) {
            case SelectionRequest:
                answer_request(event.xselectionrequest);
                break;
            case SelectionClear:
                // Someone else owns it now, unless we took it back since.
                if (event.xselectionclear.selection == atoms_.clipboard &&
                    XGetSelectionOwner(display_, atoms_.clipboard) != window_) {
                    std::lock_guard lock(mutex_);
                    png_.reset();
                    owned_image_.reset();
                }
                break;
            // A requestor deleting its property asks for the next INCR chunk; continue_transfer
            // ignores windows and properties it has no transfer for.
            case PropertyNotify:
                if (event.xproperty.state == PropertyDelete) {
                    continue_transfer(event.xproperty.window, event.xproperty.atom);
                }
                break;
            default:
                break;
        }
    }

    // The reply is sent in every case; a property of None tells the requestor the conversion
    // failed, as for other selections, other targets, nothing owned, or a failed encoding.
    void answer_request(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Old clients leave the property out and mean the target's name.
        Atom property = request.property == None ? request.target : request.property;
        reply.property = None;

        // Both are read under the lock so an offer on another thread cannot change them while the
        // answer is written.
        std::shared_ptr<const RgbaImage> image;
        Time own_time;
        {
            std::lock_guard lock(mutex_);
            image = owned_image_;
            own_time = own_time_;
        }
        if (request.selection == atoms_.clipboard && image) {
            if (request.target == atoms_.targets) {
                // Xlib takes 32-bit property data as an array of longs, which Atom values are, so
                // the list is passed as is.
                Atom list[] = {atoms_.targets, atoms_.timestamp, atoms_.png};
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 3);
                reply.property = property;
            } else if (request.target == atoms_.timestamp) {
                long t = static_cast<long>(own_time);
                XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32,
                                PropModeReplace, reinterpret_cast<unsigned char*>(&t), 1);
                reply.property = property;
            } else if (request.target == atoms_.png) {
                if (auto png = owned_png(image)) {
                    send_png(request.requestor, property, png);
                    reply.property = property;
                }
            }
        }
        // With no event mask the reply goes to the client that created the requestor window.
        XSendEvent(display_, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    void send_png(Window requestor, Atom property,
                  const std::shared_ptr<const std::vector<uint8_t>>& png) {
        // A PNG that fits one write goes directly. Example with chunk_ 131070: a 300000-byte PNG
        // goes by INCR as 131070, 131070 and 37860 bytes, then an empty write.
        if (png->size() <= chunk_) {
            XChangeProperty(display_, requestor, property, atoms_.png, 8, PropModeReplace,
                            png->data(), static_cast<int>(png->size()));
            return;
        }
        // INCR: announce the size; each deletion of the property by the
        // requestor asks for the next chunk, and an empty one ends it.
        XSelectInput(display_, requestor, PropertyChangeMask);
        // The size goes into a single long item, so it is clamped to LONG_MAX.
        long size = static_cast<long>(std::min<size_t>(png->size(), LONG_MAX));
        XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        // A new request on the same window and property replaces an unfinished transfer rather
        // than running beside it.
        transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                        [&](const Transfer& t) {
                                            return t.requestor == requestor &&
                                                   t.property == property;
                                        }),
                         transfers_.end());
        transfers_.push_back(
            Transfer{requestor, property, png, 0, SteadyClock::now() + STEP_LIMIT});
    }

    // When offset has reached the end, n is 0 and the zero-length write is the end marker; the
    // window then stops being watched and the transfer is erased, and the function returns before
    // the iterator could be used again.
    void continue_transfer(Window window, Atom property) {
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != window || it->property != property) {
                continue;
            }
            size_t left = it->data->size() - it->offset;
            size_t n = std::min(left, chunk_);
            XChangeProperty(display_, window, property, atoms_.png, 8, PropModeReplace,
                            it->data->data() + it->offset, static_cast<int>(n));
            it->offset += n;
            it->deadline = SteadyClock::now() + STEP_LIMIT;
            if (n == 0) {
                XSelectInput(display_, window, NoEventMask);
                transfers_.erase(it);
            }
            XFlush(display_);
            return;
        }
    }

    // A requestor that does not delete the property within STEP_LIMIT loses its transfer and its
    // window is no longer watched; while idle the check runs about once a second.
    void expire_transfers() {
        auto now = SteadyClock::now();
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (it->deadline < now) {
                XSelectInput(display_, it->requestor, NoEventMask);
                it = transfers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A separate, short-lived connection on the calling thread keeps the owner thread's connection
    // and event queue unshared; an empty name lets XOpenDisplay fall back to DISPLAY, and the
    // connection is closed on every path, exceptions included.
    std::optional<ClipboardImage> read_from_owner() {
        Display* d = open_our_display(display_name_.empty() ? nullptr : display_name_.c_str());
        if (!d) {
            return std::nullopt;
        }
        std::optional<ClipboardImage> out;
        try {
            out = read_png(d);
        } catch (...) {
            out.reset();
        }
        close_our_display(d);
        return out;
    }

    // Asks the current owner to convert CLIPBOARD to image/png into our property on a fresh hidden
    // window; none at once when no program owns CLIPBOARD.
    std::optional<ClipboardImage> read_png(Display* d) {
        Atoms atoms(d);
        if (XGetSelectionOwner(d, atoms.clipboard) == None) {
            return std::nullopt;
        }
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, w, PropertyChangeMask);
        XConvertSelection(d, atoms.clipboard, atoms.png, atoms.property, w, CurrentTime);
        XFlush(d);

        const auto give_up = SteadyClock::now() + READ_LIMIT;
        // Each step ends STEP_LIMIT from now but never after give_up: 29 s into a read, the step
        // ends at 30 s, not 32 s.
        auto step = [&] { return std::min(give_up, SteadyClock::now() + STEP_LIMIT); };

        auto deadline = step();
        XEvent event;
        for (;;) {
            if (!wait_for_event(d, deadline)) {
                return std::nullopt;
            }
            XNextEvent(d, &event);
            // Any other event, such as a property change, is skipped while waiting for our
            // SelectionNotify.
            if (event.type == SelectionNotify && event.xselection.requestor == w) {
                break;
            }
        }
        // None means the owner refused the conversion, for example when it has no image/png.
        if (event.xselection.property == None) {
            return std::nullopt;
        }
        std::optional<PropertyData> first = take_property(d, w, atoms.property);
        XFlush(d);
        if (!first) {
            return std::nullopt;
        }
        std::vector<uint8_t> data;
        if (first->type == atoms.incr) {
            // Deleting the INCR property (done above) starts the chunks.
            deadline = step();
            for (;;) {
                if (!wait_for_event(d, deadline)) {
                    return std::nullopt;
                }
                XNextEvent(d, &event);
                // Chunks arrive as PropertyNewValue; our own deletions raise PropertyDelete and
                // are skipped.
                if (event.type != PropertyNotify || event.xproperty.window != w ||
                    event.xproperty.atom != atoms.property ||
                    event.xproperty.state != PropertyNewValue) {
                    continue;
                }
                std::optional<PropertyData> chunk = take_property(d, w, atoms.property);
                XFlush(d);
                if (!chunk || chunk->format != 8) {
                    return std::nullopt;
                }
                if (chunk->bytes.empty()) {
                    break;
                }
                // Checked before appending, so the buffer never grows past DECODE_LIMIT; a
                // too-large picture is told apart from a failure by the TooLarge problem rather
                // than none.
                if (data.size() + chunk->bytes.size() > DECODE_LIMIT) {
                    ClipboardImage refused;
                    refused.problem = ClipboardProblem::TooLarge;
                    return refused;
                }
                data.insert(data.end(), chunk->bytes.begin(), chunk->bytes.end());
                deadline = step();
            }
        } else if (first->type == atoms.png && first->format == 8) {
            // A single reply must be image/png in 8-bit items; any other type or format gives
            // none.
            data = std::move(first->bytes);
        } else {
            return std::nullopt;
        }
        XDestroyWindow(d, w);
        return clipboard_image_from_bytes(data.data(), data.size());
    }

    std::string display_name_;
    Display* display_;
    Atoms atoms_;
    Window window_ = None;
    int wake_read_;
    int wake_write_;
    // Replaced in the constructor by the size derived from the server's request limit.
    size_t chunk_ = INCR_CHUNK;
    std::thread thread_;

    std::mutex mutex_;
    bool stop_ = false;
    bool failed_ = false;
    std::shared_ptr<const RgbaImage> pending_;      // offered, not yet owned
    std::shared_ptr<const RgbaImage> owned_image_;  // what we own now
    // PNG encoding of owned_image_ only; reset whenever owned_image_ changes.
    std::shared_ptr<const std::vector<uint8_t>> png_;
    // Server time at which the selection was taken; what TIMESTAMP answers.
    Time own_time_ = CurrentTime;

    // Owner thread only.
    std::vector<Transfer> transfers_;
};

}  // namespace

// The handler goes in before the first display opens, as open_our_display writes to the set it
// creates; the pipe is non-blocking so neither wake nor the drain in loop can block. Any failure
// gives a NoClipboard instead of an error.
std::shared_ptr<ClipboardService> make_x11_clipboard(const char* display_name) {
    try {
        install_error_handler_once();
        Display* display = open_our_display(display_name);
        if (!display) {
            return std::make_shared<NoClipboard>();
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            close_our_display(display);
            return std::make_shared<NoClipboard>();
        }
        return std::make_shared<X11Clipboard>(display_name ? display_name : "", display, fds[0],
                                              fds[1]);
    } catch (...) {
        return std::make_shared<NoClipboard>();
    }
}

// Uses the display named by DISPLAY.
std::shared_ptr<ClipboardService> make_system_clipboard() {
    return make_x11_clipboard();
}

}  // namespace pelorin
