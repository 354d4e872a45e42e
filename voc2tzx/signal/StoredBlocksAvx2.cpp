// SetBlockBits' masks and LevelsOf's levels by AVX2. For the masks a block
// of 32 samples is one register of 8-bit samples, two of 16-bit ones, four
// of 32-bit sums, and the bounds and which comparisons are made are
// SetBlockBits' own, so the bits are too. The levels of eight blocks are
// reduced together, from the same integers by the same conversions as the
// pieces' Levels. Only these functions are built for AVX2, and only they
// are called once the processor is known to have it: nothing shared with
// the rest of the program (an inline function of the library, say) is
// built for it here.

#include "voc2tzx/signal/StoredBlocks.h"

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
VOC2TZX_AVX2 void SetBitsWith(const Piece& piece, std::size_t start, BlockThresholds* blocks,
                              std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        BlockThresholds& bits = blocks[n];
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

// The lanes' minimum, of bytes (unsigned) or of 16-bit values (signed).
template <bool kBytes>
VOC2TZX_AVX2 __m256i Min(__m256i a, __m256i b) {
    return kBytes ? _mm256_min_epu8(a, b) : _mm256_min_epi16(a, b);
}

// Of two registers, each half one block's values: the lower quarter of each
// half against its upper, [0, 2 | 1, 3] from [0 | 1] and [2 | 3].
template <bool kBytes>
VOC2TZX_AVX2 __m256i ByQuarters(__m256i a, __m256i b) {
    return Min<kBytes>(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}

// Within each 64 bits the two 32-bit halves, then two registers' blocks
// side by side: [0, 4, 2, 6 | 1, 5, 3, 7] from [0, 2 | 1, 3] and [4, 6 | 5, 7].
template <bool kBytes>
VOC2TZX_AVX2 __m256i ByHalves(__m256i a, __m256i b) {
    const __m256i a2 = Min<kBytes>(a, _mm256_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m256i b2 = Min<kBytes>(b, _mm256_shuffle_epi32(b, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_blend_epi32(a2, b2, 0xAA);
}

// The lowest of each of eight blocks' values and of eight more (the
// complements of their highest), reduced by halves so far: `lows` and
// `flipped` hold blocks 0-1, 2-3, 4-5, 6-7, a block in each half of a
// register. Gives the 32-bit lanes of blocks 0 to 7 in order, each with its
// lowest in the low 16 bits and its flipped highest in the high 16.
template <bool kBytes>
VOC2TZX_AVX2 __m256i LowestOfEight(const __m256i (&lows)[4], const __m256i (&flipped)[4]) {
    const __m256i low = ByHalves<kBytes>(ByQuarters<kBytes>(lows[0], lows[1]), ByQuarters<kBytes>(lows[2], lows[3]));
    const __m256i high =
        ByHalves<kBytes>(ByQuarters<kBytes>(flipped[0], flipped[1]), ByQuarters<kBytes>(flipped[2], flipped[3]));
    // The two 16-bit halves of each lane: the lowest to the low half, the
    // flipped highest to the high half.
    __m256i both = _mm256_blend_epi16(Min<kBytes>(low, _mm256_srli_epi32(low, 16)),
                                      Min<kBytes>(high, _mm256_slli_epi32(high, 16)), 0xAA);
    if (kBytes) {
        // And the two bytes of each 16-bit half, into its low byte.
        both = _mm256_and_si256(Min<kBytes>(both, _mm256_srli_epi16(both, 8)), _mm256_set1_epi16(0x00FF));
    }
    return _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
}

// Blocks 2k and 2k + 1 of eight, a block in each half: the minimum of
// each block's two halves.
template <bool kBytes>
VOC2TZX_AVX2 __m256i PairOfBlocks(__m256i first, __m256i second) {
    return Min<kBytes>(_mm256_permute2x128_si256(first, second, 0x20), _mm256_permute2x128_si256(first, second, 0x31));
}

// Four blocks' means, as the pieces' Levels work them out: the sum by the
// scale, by the block.
VOC2TZX_AVX2 __m256d Means(__m128i sums, double scale) {
    return _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sums), _mm256_set1_pd(scale)),
                         _mm256_set1_pd(1.0 / static_cast<double>(kBlock)));
}

// The floats of stored bytes, as BytePiece::Value gives them.
VOC2TZX_AVX2 __m256 ByteValues(__m256i b) {
    return _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(128.0f)), _mm256_set1_ps(1.0f / 128.0f));
}

}  // namespace

VOC2TZX_AVX2 std::size_t LevelsAvx2(const BytePiece& piece, std::size_t start, std::size_t count, GroupLevels& out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const std::uint8_t* b = piece.x + start + n * kBlock;
        __m256i v[8];
        for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k * kBlock));
        // The sums: each block's four 64-bit partial sums (at most 2040
        // each) paired with the next block's in one lane, packed to 16
        // bits, the halves added and the pairs of partials added.
        __m256i pairs[4];
        for (int k = 0; k < 4; ++k) {
            pairs[k] = _mm256_or_si256(_mm256_sad_epu8(v[2 * k], zero),
                                       _mm256_slli_epi64(_mm256_sad_epu8(v[2 * k + 1], zero), 32));
        }
        const __m256i packed0 = _mm256_packus_epi32(pairs[0], pairs[1]);
        const __m256i packed1 = _mm256_packus_epi32(pairs[2], pairs[3]);
        const __m256i halves = _mm256_add_epi16(_mm256_permute2x128_si256(packed0, packed1, 0x20),
                                                _mm256_permute2x128_si256(packed0, packed1, 0x31));
        const __m256i summed = _mm256_add_epi16(halves, _mm256_srli_epi64(halves, 32));
        const __m256i in_order = _mm256_permutevar8x32_epi32(summed, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0));
        const __m256i centred = _mm256_sub_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(in_order)),
                                                 _mm256_set1_epi32(128 * static_cast<int>(kBlock)));
        constexpr double kScale = 1.0 / BytePiece::kScale;
        _mm256_storeu_pd(out.mean + n, Means(_mm256_castsi256_si128(centred), kScale));
        _mm256_storeu_pd(out.mean + n + 4, Means(_mm256_extracti128_si256(centred, 1), kScale));
        // The extremes: a block's two halves against each other, a pair of
        // blocks to a register, the highest as the complement's lowest.
        __m256i lows[4], flipped[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i first = _mm256_permute2x128_si256(v[2 * k], v[2 * k + 1], 0x20);
            const __m256i second = _mm256_permute2x128_si256(v[2 * k], v[2 * k + 1], 0x31);
            lows[k] = _mm256_min_epu8(first, second);
            flipped[k] = _mm256_xor_si256(_mm256_max_epu8(first, second), ones);
        }
        const __m256i both = LowestOfEight<true>(lows, flipped);
        const __m256i lowest = _mm256_and_si256(both, _mm256_set1_epi32(0xFF));
        const __m256i highest = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(both, 16));
        _mm256_storeu_ps(out.lowest + n, ByteValues(lowest));
        _mm256_storeu_ps(out.highest + n, ByteValues(highest));
    }
    return n;
}

VOC2TZX_AVX2 std::size_t LevelsAvx2(const IntPiece<std::int16_t>& piece, std::size_t start, std::size_t count,
                                    GroupLevels& out) {
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i one_each = _mm256_set1_epi16(1);
    const double mean_scale = 1.0 / piece.scale();
    const float value_scale = 1.0f / static_cast<float>(piece.scale());
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const std::int16_t* v = piece.x + start + n * kBlock;
        __m256i sums[8], lows[4], flipped[4];
        __m256i block_lows[8], block_highs[8];
        for (int k = 0; k < 8; ++k) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k * kBlock));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + k * kBlock + 16));
            sums[k] = _mm256_add_epi32(_mm256_madd_epi16(a, one_each), _mm256_madd_epi16(b, one_each));
            block_lows[k] = _mm256_min_epi16(a, b);
            block_highs[k] = _mm256_xor_si256(_mm256_max_epi16(a, b), ones);
        }
        // The sums: pairs of lanes added within each half, three times,
        // leave [0 1 2 3 | 0 1 2 3] of each four blocks; the halves added.
        const __m256i first = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
        const __m256i second = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[4], sums[5]), _mm256_hadd_epi32(sums[6], sums[7]));
        const __m256i total = _mm256_add_epi32(_mm256_permute2x128_si256(first, second, 0x20),
                                               _mm256_permute2x128_si256(first, second, 0x31));
        _mm256_storeu_pd(out.mean + n, Means(_mm256_castsi256_si128(total), mean_scale));
        _mm256_storeu_pd(out.mean + n + 4, Means(_mm256_extracti128_si256(total, 1), mean_scale));
        // The extremes: a pair of blocks to a register, a block in each half.
        for (int k = 0; k < 4; ++k) {
            lows[k] = PairOfBlocks<false>(block_lows[2 * k], block_lows[2 * k + 1]);
            flipped[k] = PairOfBlocks<false>(block_highs[2 * k], block_highs[2 * k + 1]);
        }
        const __m256i both = LowestOfEight<false>(lows, flipped);
        // Back to 32 bits with their signs; the complement undone.
        const __m256i lowest = _mm256_srai_epi32(_mm256_slli_epi32(both, 16), 16);
        const __m256i highest = _mm256_xor_si256(_mm256_srai_epi32(both, 16), ones);
        _mm256_storeu_ps(out.lowest + n, _mm256_mul_ps(_mm256_cvtepi32_ps(lowest), _mm256_set1_ps(value_scale)));
        _mm256_storeu_ps(out.highest + n, _mm256_mul_ps(_mm256_cvtepi32_ps(highest), _mm256_set1_ps(value_scale)));
    }
    return n;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

VOC2TZX_AVX2 void SetBitsAvx2(const BytePiece& piece, std::size_t start, BlockThresholds* blocks,
                              std::size_t count) {
    SetBitsWith<WideBytes>(piece, start, blocks, count);
}

VOC2TZX_AVX2 void SetBitsAvx2(const IntPiece<std::int16_t>& piece, std::size_t start,
                              BlockThresholds* blocks, std::size_t count) {
    SetBitsWith<WideShorts>(piece, start, blocks, count);
}

VOC2TZX_AVX2 void SetBitsAvx2(const IntPiece<std::int32_t>& piece, std::size_t start,
                              BlockThresholds* blocks, std::size_t count) {
    SetBitsWith<WideSums>(piece, start, blocks, count);
}

}  // namespace voc2tzx::stored

#endif
