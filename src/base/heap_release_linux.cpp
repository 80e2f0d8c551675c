#include <malloc.h>

#include "src/base/heap_release.h"

namespace pelorin {

namespace {

// glibc gives back the free top of a thread's own heap only once it passes
// the trim threshold, which glibc raises with each large block freed, up to
// 64 MiB: the top that a finished file leaves in a worker's heap stays, and
// malloc_trim does not reach it. Setting a threshold stops the raising for
// good, so the scope maps blocks from 32 MiB up on their own, as glibc ends
// up doing, and afterwards leaves the trim threshold where glibc ends it too.
constexpr int MAP_THRESHOLD = 32 << 20;
constexpr int KEPT_TOP = 2 * MAP_THRESHOLD;
// Within the scope, a free top past this goes back as soon as it is freed.
constexpr int RELEASED_TOP = 1 << 20;

}  // namespace

HeapReleaseScope::HeapReleaseScope() {
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, MAP_THRESHOLD);
    ::mallopt(M_TRIM_THRESHOLD, RELEASED_TOP);
#endif
}

HeapReleaseScope::~HeapReleaseScope() {
#ifdef __GLIBC__
    ::mallopt(M_TRIM_THRESHOLD, KEPT_TOP);
#endif
}

void release_free_heap_memory() {
#ifdef __GLIBC__
    // Gives back the free blocks inside every arena and the main heap's top,
    // but not the top of a thread's own heap.
    ::malloc_trim(0);
#endif
}

}  // namespace pelorin
