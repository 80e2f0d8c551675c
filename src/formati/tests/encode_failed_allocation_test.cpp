// Encoding and decoding when an allocation fails, and every one after it:
// each codec, with the failures starting at each allocation it makes in
// turn, either gives its result or an error. Nothing may leave through a
// codec's C code: C frames run no cleanup as an exception passes, so the
// codec's state and memory are left behind, and a frame without unwind
// tables ends the program. So every throw is watched, and the frames it
// unwinds before its catch must all be this program's own or the C++
// runtime's.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "src/base/tests/address_space_child.h"
#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace {

// Allocations left before every further one fails; below zero, none fails.
std::atomic<long> allocations_left{-1};

// Set in the children only. The first frame of another library that an
// exception was seen to unwind, as "library: function".
std::atomic<bool> watching{false};
std::atomic<bool> crossed{false};
char crossed_frame[512];

}  // namespace

// This test program's own allocator, so that a child can run out of memory
// at any chosen allocation.
void* operator new(std::size_t n) {
    long left = allocations_left.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            throw std::bad_alloc();
        }
        if (allocations_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            break;
        }
    }
    if (void* p = std::malloc(n != 0 ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return ::operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

// The C++ runtime's throw, rethrow and catch, watched on their way to the
// runtime's own. A sanitizer has its own hooks there, so it is left alone.
#ifndef PELORIN_SANITIZED
namespace {

// Return addresses of a thread's stack, innermost first.
struct Frames {
    static constexpr int MOST = 256;
    uintptr_t ip[MOST];
    int count;
};

// Where this thread's last exception was thrown (or thrown again) from.
thread_local Frames thrown_from;

_Unwind_Reason_Code add_frame(_Unwind_Context* context, void* arg) {
    Frames* frames = static_cast<Frames*>(arg);
    if (frames->count == Frames::MOST) {
        return _URC_END_OF_STACK;
    }
    frames->ip[frames->count++] = _Unwind_GetIP(context);
    return _URC_NO_REASON;
}

void take_stack(Frames& frames) {
    frames.count = 0;
    _Unwind_Backtrace(add_frame, &frames);
}

bool library_is(const char* path, const char* name) {
    const char* base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    return std::strncmp(base, name, std::strlen(name)) == 0;
}

// Frames that may be unwound: this program's own and the C++ runtime's.
// Anything else (the codecs' libraries, libc) runs no cleanup.
void check_unwound(uintptr_t ip) {
    Dl_info own{};
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(&take_stack), &own);
    // A return address may sit just past its function's end.
    const bool known =
        ::dladdr(reinterpret_cast<void*>(ip - 1), &info) != 0 && info.dli_fname != nullptr;
    if (known && (info.dli_fbase == own.dli_fbase || library_is(info.dli_fname, "libstdc++") ||
                  library_is(info.dli_fname, "libgcc_s"))) {
        return;
    }
    if (!crossed.exchange(true)) {
        std::snprintf(crossed_frame, sizeof crossed_frame, "%s: %s", known ? info.dli_fname : "?",
                      known && info.dli_sname != nullptr ? info.dli_sname : "?");
    }
}

}  // namespace

extern "C" {

// Named by its symbol: compilers declare __cxa_throw with differing types.
[[noreturn]] void watched_throw(void* object, void* type,
                                void (*destroy)(void*)) __asm__("__cxa_throw");
void watched_throw(void* object, void* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, void*, void (*)(void*));
    static const auto real = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (watching) {
        take_stack(thrown_from);
    }
    real(object, type, destroy);
    std::abort();  // the real one never returns
}

void __cxa_rethrow() {
    using Rethrow = void (*)();
    static const auto real = reinterpret_cast<Rethrow>(::dlsym(RTLD_NEXT, "__cxa_rethrow"));
    if (watching) {
        take_stack(thrown_from);
    }
    real();
    std::abort();
}

// The frames at the catch are those of the throw's stack that were not
// unwound: its outer end, from the catching function's caller on.
void* __cxa_begin_catch(void* exception) noexcept {
    using BeginCatch = void* (*)(void*);
    static const auto real = reinterpret_cast<BeginCatch>(::dlsym(RTLD_NEXT, "__cxa_begin_catch"));
    if (watching && thrown_from.count > 0) {
        Frames at_catch;
        take_stack(at_catch);
        int kept = 0;
        while (kept < thrown_from.count && kept < at_catch.count &&
               thrown_from.ip[thrown_from.count - 1 - kept] ==
                   at_catch.ip[at_catch.count - 1 - kept]) {
            ++kept;
        }
        for (int i = 0; i < thrown_from.count - kept; ++i) {
            check_unwound(thrown_from.ip[i]);
        }
        thrown_from.count = 0;
    }
    return real(exception);
}

}  // extern "C"
#endif

namespace pelorin {
namespace {

// Exit statuses of a child.
constexpr int DONE = 0;
constexpr int REFUSED = 1;
constexpr int NEVER_FAILED = 2;  // done before the planned failure came
constexpr int CROSSED_C_CODE = 3;

struct ChildEnd {
    int code = -1000;   // the exit status, or minus the signal that killed it
    std::string frame;  // with CROSSED_C_CODE: the frame unwound
};

// Runs `work` (which tells whether it succeeded) in a child whose
// allocations fail from the `first_failing`-th on.
template <class Work>
ChildEnd run_in_child(long first_failing, const Work& work) {
    ChildEnd end;
    int fds[2];
    if (::pipe(fds) != 0) {
        return end;
    }
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return end;
    }
    if (child == 0) {
        ::close(fds[0]);
        int code = REFUSED;
        watching = true;
        allocations_left = first_failing;
        try {
            code = !work() ? REFUSED : allocations_left.load() > 0 ? NEVER_FAILED : DONE;
        } catch (const std::bad_alloc&) {
            // Reached the caller: a failure it can handle.
        }
        if (crossed) {
            code = CROSSED_C_CODE;
            const ssize_t written = ::write(fds[1], crossed_frame, std::strlen(crossed_frame));
            (void)written;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        end.frame.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child) {
        end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return end;
}

// Runs `work` with its allocations failing from the first on, then from the
// second on, and so on until one run meets no failure. Empty when every run
// ended cleanly, else what went wrong.
template <class Work>
std::string fail_each_allocation(const Work& work) {
    constexpr long MOST_ALLOCATIONS = 5000;
    for (long first_failing = 0; first_failing < MOST_ALLOCATIONS; ++first_failing) {
        const ChildEnd end = run_in_child(first_failing, work);
        const std::string when =
            " when allocations fail from the " + std::to_string(first_failing) + "th on";
        if (end.code < 0) {
            return "killed by signal " + std::to_string(-end.code) + when;
        }
        if (end.code == CROSSED_C_CODE) {
            return "an exception went through " + end.frame + when;
        }
        if (end.code == NEVER_FAILED) {
            return "";
        }
    }
    return "allocations still fail after " + std::to_string(MOST_ALLOCATIONS);
}

std::string picture_name(const RgbaImage& image, const char* extension) {
    return std::string(extension) + " of " + std::to_string(image.width) + " × " +
           std::to_string(image.height);
}

TEST(EncodeFailedAllocation, EveryEncoderEndsCleanlyWhicheverAllocationFails) {
    // Noise: its files outgrow the encoders' first buffers, so their growth,
    // which runs inside the codecs' callbacks, fails too.
    const RgbaImage images[] = {testing::sample_image(), testing::noise_image(384, 256)};
    for (const RgbaImage& image : images) {
        for (const FormatChoice& format : FORMAT_CHOICES) {
            SaveOptions options;
            options.extension = format.extension;
            EXPECT_EQ(fail_each_allocation([&] { return encode_or_fail(image, options).ok(); }), "")
                << picture_name(image, format.extension);
        }
    }
}

// The same for reading back what each encoder wrote.
TEST(EncodeFailedAllocation, EveryDecoderEndsCleanlyWhicheverAllocationFails) {
    const RgbaImage images[] = {testing::sample_image(), testing::noise_image(384, 256)};
    for (const RgbaImage& image : images) {
        for (const FormatChoice& format : FORMAT_CHOICES) {
            SaveOptions options;
            options.extension = format.extension;
            const Result<Bytes> file = encode_image(image, options);
            ASSERT_TRUE(file.ok()) << file.error();
            const fs::path hint = std::string("foto.") + format.extension;
            EXPECT_EQ(fail_each_allocation([&] {
                          const Bytes& bytes = file.value();
                          return load_image_bytes(bytes.data(), bytes.size(), hint).ok();
                      }),
                      "")
                << picture_name(image, format.extension);
        }
    }
}

}  // namespace
}  // namespace pelorin
