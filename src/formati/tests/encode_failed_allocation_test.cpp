// Encoding when an allocation fails, and every one after it: each encoder,
// with the failures starting at each allocation it makes in turn, either
// gives its file or an error. Nothing may leave through a codec's C code,
// which would end the program.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "src/formati/formati.h"
#include "src/formati/tests/test_files.h"

namespace {

// Allocations left before every further one fails; below zero, none fails.
std::atomic<long> allocations_left{-1};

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

namespace pelorin {
namespace {

// Exit statuses of a child.
constexpr int ENCODED = 0;
constexpr int REFUSED = 1;
constexpr int NEVER_FAILED = 2;  // done before the planned failure came

// Encodes in a child whose allocations fail from the `first_failing`-th on.
// Returns the child's exit status, or minus the signal that killed it.
int encode_in_child(const RgbaImage& image, const SaveOptions& options, long first_failing) {
    pid_t child = ::fork();
    if (child < 0) {
        return -1000;
    }
    if (child == 0) {
        int code = REFUSED;
        allocations_left = first_failing;
        try {
            Result<Bytes> r = encode_or_fail(image, options);
            code = !r.ok() ? REFUSED : allocations_left.load() > 0 ? NEVER_FAILED : ENCODED;
        } catch (const std::bad_alloc&) {
            // Reached the caller: a failure it can handle.
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1000;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(EncodeFailedAllocation, EveryEncoderEndsCleanlyWhicheverAllocationFails) {
    const RgbaImage image = testing::sample_image();
    constexpr long MOST_ALLOCATIONS = 5000;
    for (const FormatChoice& format : FORMAT_CHOICES) {
        SCOPED_TRACE(format.extension);
        SaveOptions options;
        options.extension = format.extension;
        long first_failing = 0;
        for (; first_failing < MOST_ALLOCATIONS; ++first_failing) {
            const int code = encode_in_child(image, options, first_failing);
            ASSERT_GE(code, 0) << "killed by signal " << -code << " when allocations fail from the "
                               << first_failing << "th on";
            if (code == NEVER_FAILED) {
                break;
            }
        }
        EXPECT_LT(first_failing, MOST_ALLOCATIONS);
    }
}

}  // namespace
}  // namespace pelorin
