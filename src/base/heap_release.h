#pragma once

// Gives the memory that the C library's allocator holds free back to the
// system. Threads may each allocate from a pool of their own, which keeps
// what is freed in it: a long run of large jobs passed from thread to thread
// would otherwise hold, in every pool, the most that pool ever held.

namespace pelorin {

// While one lives, the free room that a thread's pool is left with at its
// end goes back to the system as soon as it is freed, in the whole process.
// Afterwards the pools keep some room again, so that memory freed and taken
// again is not faulted in anew; one lives at a time.
struct HeapReleaseScope {
    HeapReleaseScope();
    ~HeapReleaseScope();
    HeapReleaseScope(const HeapReleaseScope&) = delete;
    HeapReleaseScope& operator=(const HeapReleaseScope&) = delete;
};

// Gives back the free room inside every pool. It walks them all, so it
// belongs after a large piece of work has freed its memory.
void release_free_heap_memory();

}  // namespace pelorin
