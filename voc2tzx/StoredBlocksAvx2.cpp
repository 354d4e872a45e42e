// The masks of SetBlockBits by AVX2: a block of 32 samples is one register
// of 8-bit samples, two of 16-bit ones, four of 32-bit sums. The bounds and
// which comparisons are made are SetBlockBits' own, so the bits are too.
// Only these functions are built for AVX2, and only they are called once
// the processor is known to have it: nothing shared with the rest of the
// program (an inline function of the library, say) is built for it here.

#include "voc2tzx/StoredBlocks.h"

#if VOC2TZX_AVX2_BITS

#include <immintrin.h>

#define VOC2TZX_AVX2 __attribute__((target("avx2")))

namespace voc2tzx::stored {
namespace {

// A block of 8-bit samples: a byte is at or beyond an edge where it equals
// its own maximum (minimum) with the edge.
struct WideBytes {
    __m256i v;
    VOC2TZX_AVX2 explicit WideBytes(const std::uint8_t* b)
        : v(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))) {}
    VOC2TZX_AVX2 std::uint32_t Below(const Pick& pick) const {
        if (!pick.compare) return pick.fixed;
        const __m256i t = _mm256_set1_epi8(static_cast<char>(pick.edge));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, t), v)));
    }
    VOC2TZX_AVX2 std::uint32_t Above(const Pick& pick) const {
        if (!pick.compare) return pick.fixed;
        const __m256i t = _mm256_set1_epi8(static_cast<char>(pick.edge));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, t), v)));
    }
};

// A block of 16-bit values. Packing works within each half of a register,
// so the bytes come as the first and second eight of one register's
// samples, then of the other's: a swap of the middle quarters puts them in order.
struct WideShorts {
    __m256i a, b;
    VOC2TZX_AVX2 explicit WideShorts(const std::int16_t* v)
        : a(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v))),
          b(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 16))) {}
    VOC2TZX_AVX2 static std::uint32_t Bits(__m256i first, __m256i second) {
        const __m256i packed = _mm256_packs_epi16(first, second);
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0))));
    }
    VOC2TZX_AVX2 std::uint32_t Below(const Pick& pick) const {
        if (!pick.compare) return pick.fixed;
        const __m256i t = _mm256_set1_epi16(static_cast<std::int16_t>(pick.edge));
        return Bits(_mm256_cmpgt_epi16(t, a), _mm256_cmpgt_epi16(t, b));
    }
    VOC2TZX_AVX2 std::uint32_t Above(const Pick& pick) const {
        if (!pick.compare) return pick.fixed;
        const __m256i t = _mm256_set1_epi16(static_cast<std::int16_t>(pick.edge));
        return Bits(_mm256_cmpgt_epi16(a, t), _mm256_cmpgt_epi16(b, t));
    }
};

// A block of 32-bit sums, eight to a register. Two packs within halves
// leave each register's first four and last four samples in 32-bit lanes
// 0-3 and 4-7 of the result; a permutation of the lanes puts them in order.
struct WideSums {
    __m256i a, b, c, d;
    VOC2TZX_AVX2 explicit WideSums(const std::int32_t* v)
        : a(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v))),
          b(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8))),
          c(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 16))),
          d(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 24))) {}
    VOC2TZX_AVX2 static std::uint32_t Bits(__m256i ma, __m256i mb, __m256i mc, __m256i md) {
        const __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(ma, mb), _mm256_packs_epi32(mc, md));
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(packed, order)));
    }
    VOC2TZX_AVX2 std::uint32_t Below(const Pick& pick) const {
        if (!pick.compare) return pick.fixed;
        const __m256i t = _mm256_set1_epi32(pick.edge);
        return Bits(_mm256_cmpgt_epi32(t, a), _mm256_cmpgt_epi32(t, b), _mm256_cmpgt_epi32(t, c),
                    _mm256_cmpgt_epi32(t, d));
    }
    VOC2TZX_AVX2 std::uint32_t Above(const Pick& pick) const {
        if (!pick.compare) return pick.fixed;
        const __m256i t = _mm256_set1_epi32(pick.edge);
        return Bits(_mm256_cmpgt_epi32(a, t), _mm256_cmpgt_epi32(b, t), _mm256_cmpgt_epi32(c, t),
                    _mm256_cmpgt_epi32(d, t));
    }
};

// SetBlockBits, block by block, each block loaded once for all its masks.
template <typename Wide, typename Piece>
VOC2TZX_AVX2 void SetBitsWith(const Piece& piece, std::size_t start, EdgeDetector::BlockThresholds* blocks,
                              std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        EdgeDetector::BlockThresholds& bits = blocks[n];
        const BlockBounds bounds = BlockBounds::Of(bits.t, piece.scale());
        const Wide block(piece.x + start + n * kBlock);
        bits.below = block.Below(Piece::PickBelow(bounds.thresholds.low));
        bits.above = block.Above(Piece::PickAbove(bounds.thresholds.high));
        bits.bits = true;
        if (bits.below | bits.above) {
            bits.stops[0] = block.Above(Piece::PickAbove(bounds.line.high));
            bits.stops[1] = bounds.line.low - bounds.line.high == 1 ? ~bits.stops[0]
                                                                    : block.Below(Piece::PickBelow(bounds.line.low));
        }
    }
}

}  // namespace

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

VOC2TZX_AVX2 void SetBitsAvx2(const BytePiece& piece, std::size_t start, EdgeDetector::BlockThresholds* blocks,
                              std::size_t count) {
    SetBitsWith<WideBytes>(piece, start, blocks, count);
}

VOC2TZX_AVX2 void SetBitsAvx2(const IntPiece<std::int16_t>& piece, std::size_t start,
                              EdgeDetector::BlockThresholds* blocks, std::size_t count) {
    SetBitsWith<WideShorts>(piece, start, blocks, count);
}

VOC2TZX_AVX2 void SetBitsAvx2(const IntPiece<std::int32_t>& piece, std::size_t start,
                              EdgeDetector::BlockThresholds* blocks, std::size_t count) {
    SetBitsWith<WideSums>(piece, start, blocks, count);
}

}  // namespace voc2tzx::stored

#endif
