#pragma once

// A function built twice, for AVX2 and for any x86-64 processor, the loader
// picking one at start. The pick needs the ELF loader's indirect functions;
// elsewhere (the Windows program) the plain build serves alone, giving the
// same results, since both sum in the same order.
#if defined(__ELF__)
#define PELORIN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PELORIN_AVX2_CLONES
#endif
