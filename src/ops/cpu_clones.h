#pragma once

// Marks a hot function worth a second, AVX2 form chosen when the program
// loads. The choice rests on the ELF loader's indirect functions; where
// there are none (Windows executables) the one plain form serves. Both forms
// give the same bits (no contraction, same operation order).

#if defined(__ELF__)
#define PELORIN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PELORIN_AVX2_CLONES
#endif
