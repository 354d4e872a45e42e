#pragma once
// A hot loop built twice, for the baseline processor and for one with AVX2,
// and the one to run chosen as the program starts: the same source, so the
// same results, in fewer instructions (three-operand forms need no copies).
// Only where the system chooses between builds of a function (ELF, GCC),
// and not under ThreadSanitizer, whose runtime is not yet there when the
// choice is made.

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define VOC2TZX_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
// The masks and the levels of the block scan are also written for AVX2's
// wider registers (StoredBlocks.h); only where the clones are, so that the
// sanitizer's build and the Windows ones run the SSE2 code the others would.
#define VOC2TZX_AVX2_BITS 1
#else
#define VOC2TZX_AVX2_CLONE
#define VOC2TZX_AVX2_BITS 0
#endif
