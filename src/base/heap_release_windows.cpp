#include <malloc.h>

#include "src/base/heap_release.h"

namespace pelorin {

// The C runtime's one heap is shared by every thread; it gives back large
// free blocks by itself.
HeapReleaseScope::HeapReleaseScope() = default;
HeapReleaseScope::~HeapReleaseScope() = default;

void release_free_heap_memory() {
    // Joins the heap's free blocks and gives back the large ones.
    ::_heapmin();
}

}  // namespace pelorin
