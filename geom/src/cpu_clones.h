#pragma once

// Marks a hot function worth a second, AVX2 form chosen when the program
// loads. The choice rests on the ELF loader's indirect functions; where
// there are none (Windows executables) the one plain form serves. Their
// resolvers also run before ThreadSanitizer's runtime is ready and crash it,
// so a TSan build keeps the plain form too. Both forms give the same bits (no
// contraction, same operation order).

#if defined(__SANITIZE_THREAD__)
#define PELORIN_NO_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELORIN_NO_CLONES 1
#endif
#endif

#if defined(__ELF__) && !defined(PELORIN_NO_CLONES)
#define PELORIN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PELORIN_AVX2_CLONES
#endif
