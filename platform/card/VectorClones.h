#pragma once
// Marks a file-local loop to be built once for the baseline and once for AVX2, the processor's
// choice taken at load time. File-local only: clang before 16 names the dispatcher apart from
// the function, so a call from another file would not link.
#if defined(__x86_64__) && defined(__GNUC__)
#define CARD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CARD_VECTOR_CLONES
#endif
