#include "voc2tzx/check/TapeInput.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voc2tzx/signal/Avx2Clone.h"

namespace voc2tzx::check {
namespace {

// The low-pass sums about 1/15,000 s of samples: at 44,100 Hz three, a
// first null near 15 kHz, far above any tape's pulses; at 22,050 Hz one,
// where a short sync pulse is a single sample.
constexpr double kLowPassRate = 15000;
// The DC level follows the signal this slowly: a data block's own
// imbalance does not move it.
constexpr double kDcSeconds = 0.25;
// A block whose middle lies this share of its swing off the DC level moves it there.
constexpr double kDcJump = 0.25;
// The loudest recent swing falls away this slowly.
constexpr double kPeakSeconds = 2;
// A block whose swing stays below this share of the loudest recent one is
// quiet: its swing is the noise floor.
constexpr double kQuietShare = 1.0 / 3;
// The hysteresis never comes near the signal itself.
constexpr double kMostHysteresisShare = 0.2;
// A signal that falls below this share for at most kLongestDropout and
// comes back has dropped out; a swing this many times the loudest recent
// one is a click.
constexpr double kDropoutShare = 1.0 / 6;
constexpr double kLongestDropout = 0.5;
constexpr double kClickTimes = 2.5;
// A signal stands out of the noise floor by this much.
constexpr double kSignalOverFloor = 4;

std::int16_t Sample16(const std::uint8_t* at, int bits) {
    return bits == 8 ? static_cast<std::int16_t>((at[0] - 128) * 256)
                     : static_cast<std::int16_t>(at[0] | (at[1] << 8));
}

template <int W>
VOC2TZX_AVX2_CLONE void BoxSum(const std::int16_t* m, std::size_t n, std::int16_t* y) {
    for (std::size_t i = 0; i < n; ++i) {
        int sum = 0;
        for (int k = 0; k < W; ++k) sum += m[i + static_cast<std::size_t>(k)];
        y[i] = static_cast<std::int16_t>(sum);
    }
}

void BoxSum(const std::int16_t* m, std::size_t n, int width, std::int16_t* y) {
    switch (width) {
        case 1: return BoxSum<1>(m, n, y);
        case 2: return BoxSum<2>(m, n, y);
        case 3: return BoxSum<3>(m, n, y);
        case 4: return BoxSum<4>(m, n, y);
        default:
            for (std::size_t i = 0; i < n; ++i) {
                int sum = 0;
                for (int k = 0; k < width; ++k) sum += m[i + static_cast<std::size_t>(k)];
                y[i] = static_cast<std::int16_t>(sum);
            }
    }
}

// Bit k set where y[k] > hi, and where y[k] < lo, for 32 samples.
void Masks(const std::int16_t* y, int hi, int lo, std::uint32_t& up, std::uint32_t& down) {
#if defined(__SSE2__)
    const __m128i h = _mm_set1_epi16(static_cast<std::int16_t>(hi));
    const __m128i l = _mm_set1_epi16(static_cast<std::int16_t>(lo));
    std::uint32_t u = 0, d = 0;
    for (int half = 0; half < 2; ++half) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * half));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * half + 8));
        const auto bits = [](__m128i x, __m128i z) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(x, z)));
        };
        u |= bits(_mm_cmpgt_epi16(a, h), _mm_cmpgt_epi16(b, h)) << (16 * half);
        d |= bits(_mm_cmplt_epi16(a, l), _mm_cmplt_epi16(b, l)) << (16 * half);
    }
    up = u;
    down = d;
#else
    up = down = 0;
    for (int k = 0; k < 32; ++k) {
        up |= static_cast<std::uint32_t>(y[k] > hi) << k;
        down |= static_cast<std::uint32_t>(y[k] < lo) << k;
    }
#endif
}

// The sum, the lowest and the highest of a block, in 16-bit lanes.
void Levels(const std::int16_t* y, std::size_t n, int& sum, int& low, int& high) {
    std::int16_t lowest = y[0], highest = y[0];
    std::int32_t total = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i lo = _mm_set1_epi16(lowest), hi = lo, sums = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
        sums = _mm_add_epi32(sums, _mm_madd_epi16(v, ones));
    }
    alignas(16) std::int16_t l[8], h[8];
    alignas(16) std::int32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(t), sums);
    for (int k = 0; k < 8; ++k) lowest = std::min(lowest, l[k]), highest = std::max(highest, h[k]);
    total = t[0] + t[1] + t[2] + t[3];
#endif
    for (; i < n; ++i) {
        total += y[i];
        lowest = std::min(lowest, y[i]);
        highest = std::max(highest, y[i]);
    }
    sum = total;
    low = lowest;
    high = highest;
}

// 8-bit mono samples as 16-bit values, shifted so that the low-pass's sum fits.
VOC2TZX_AVX2_CLONE void Widen(const std::uint8_t* bytes, std::size_t n, int shift, std::int16_t* m) {
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::int16_t>(((bytes[i] - 128) * 256) >> shift);
}

// 16-bit mono samples (little-endian, as stored), shifted alike.
VOC2TZX_AVX2_CLONE void Widen16(const std::uint8_t* bytes, std::size_t n, int shift, std::int16_t* m) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        m[i] = static_cast<std::int16_t>(v >> shift);
    }
}

}  // namespace

void TapeInput::StartRate(double rate) {
    // The low-pass keeps the width of the first rate: a recording whose
    // rate changes is read on as one signal.
    if (width_ == 0) {
        width_ = std::max(1, static_cast<int>(std::lround(rate / kLowPassRate)));
        shift_ = 1;
        while ((1 << (shift_ - 1)) < width_) ++shift_;
        raw_.assign(static_cast<std::size_t>(width_ - 1), 0);
    }
    const double clock = spans_.empty() ? 0 : ClockAt(pending_.size());
    if (!spans_.empty() && spans_.back().first == pending_.size()) spans_.pop_back();
    spans_.push_back({pending_.size(), clock, kTStatesPerSecond / rate});
    rate_ = rate;
}

const TapeInput::Span& TapeInput::SpanAt(std::size_t index) const {
    if (spans_.size() == 1) return spans_.front();
    auto after = std::upper_bound(spans_.begin(), spans_.end(), index,
                                  [](std::size_t i, const Span& s) { return i < s.first; });
    return *(after - 1);
}

double TapeInput::ClockAt(std::size_t index) const {
    const Span& s = SpanAt(index);
    return s.clock + static_cast<double>(index - s.first) * s.tstates;
}

void TapeInput::Drop(std::size_t count) {
    if (spans_.size() == 1) {
        // One rate, as nearly every recording: no list to make anew.
        Span& only = spans_.front();
        only.clock += static_cast<double>(count - only.first) * only.tstates;
        only.first = 0;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        return;
    }
    const Span& from = SpanAt(count);
    std::vector<Span> kept{{0, ClockAt(count), from.tstates}};
    for (const Span& s : spans_)
        if (s.first > count) kept.push_back({s.first - count, s.clock, s.tstates});
    spans_ = std::move(kept);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
}

void TapeInput::Filter(const PcmPiece& piece) {
    const std::size_t keep = static_cast<std::size_t>(width_ - 1);
    // The last samples of the piece before lead into this one's sums.
    std::copy(raw_.end() - static_cast<std::ptrdiff_t>(keep), raw_.end(), raw_.begin());
    raw_.resize(keep + piece.frames);
    std::int16_t* m = raw_.data() + keep;
    const int bits = piece.format.bits;
    step_ = std::max(step_, bits == 8 ? static_cast<double>(256 >> shift_) : 1.0);
    const std::size_t frame = piece.format.FrameBytes();
    const int channels = piece.format.channels;
    const std::size_t step = static_cast<std::size_t>(bits / 8);
    if (reading_ == 0 || channels < 2) {
        if (channels == 1 && bits == 8) {
            Widen(piece.bytes, piece.frames, shift_, m);
        } else if (channels == 1 && bits == 16) {
            Widen16(piece.bytes, piece.frames, shift_, m);
        } else {
            for (std::size_t i = 0; i < piece.frames; ++i) {
                int sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += Sample16(piece.bytes + i * frame + static_cast<std::size_t>(c) * step, bits);
                m[i] = static_cast<std::int16_t>((sum / channels) >> shift_);
            }
        }
    } else {
        const std::size_t at = static_cast<std::size_t>(reading_ - 1) * step;
        for (std::size_t i = 0; i < piece.frames; ++i)
            m[i] = static_cast<std::int16_t>(Sample16(piece.bytes + i * frame + at, bits) >> shift_);
    }
    const std::size_t before = pending_.size();
    pending_.resize(before + piece.frames);
    BoxSum(raw_.data(), piece.frames, width_, pending_.data() + before);
}

void TapeInput::Take(const PcmPiece& piece) {
    if (piece.frames == 0 || piece.rate <= 0) return;
    if (piece.rate != rate_) StartRate(piece.rate);
    // A few thousand samples at a time, so that each pass over them finds
    // them in the cache.
    const std::size_t frame = piece.format.FrameBytes();
    for (std::size_t first = 0; first < piece.frames; first += kChunk) {
        PcmPiece chunk = piece;
        chunk.bytes = piece.bytes + first * frame;
        chunk.frames = std::min(kChunk, piece.frames - first);
        Filter(chunk);
        std::size_t at = 0;
        for (; at + kBlock <= pending_.size(); at += kBlock) Block(at, kBlock);
        Drop(at);
    }
}

void TapeInput::Finish() {
    if (!pending_.empty()) Block(0, pending_.size());
    if (!spans_.empty()) Drop(pending_.size());
}

void TapeInput::Judge(const std::int16_t* y, std::size_t n, double& hysteresis) {
    int sum = 0, low = 0, high = 0;
    Levels(y, n, sum, low, high);
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    const double swing = high - low;
    const double seconds = ClockAt(static_cast<std::size_t>(y - pending_.data())) / kTStatesPerSecond;
    const double length = static_cast<double>(n) / rate_;
    if (!started_) {
        dc_ = mean;
        peak_ = floor_ = swing;
        started_ = true;
    }
    const bool signal = peak_ > kSignalOverFloor * floor_;
    // Where a signal is, its middle is its DC level whatever its pulses'
    // balance; one that begins after silence at another level moves it at once.
    const double middle = signal && swing > kSignalOverFloor * floor_ ? (high + low) / 2.0 : mean;
    if (std::fabs(middle - dc_) > kDcJump * swing) {
        dc_ = middle;
    } else {
        dc_ += (middle - dc_) * std::min(1.0, length / kDcSeconds);
    }
    if (signal && swing > kClickTimes * peak_) {
        pulses_.AddDamage(Damage::Kind::click, seconds, seconds + length);
    }
    if (signal && swing < kDropoutShare * peak_) {
        if (low_since_ < 0) low_since_ = seconds;
    } else if (low_since_ >= 0) {
        if (seconds - low_since_ <= kLongestDropout) pulses_.AddDamage(Damage::Kind::dropout, low_since_, seconds);
        low_since_ = -1;
    }
    // Nearly every block is kBlock long: its fall is worked out once.
    if (length != fall_length_) {
        fall_length_ = length;
        fall_ = std::exp(-length / kPeakSeconds);
    }
    peak_ = std::max(swing, peak_ * fall_);
    if (swing < kQuietShare * peak_) floor_ = swing;
    // At the least a step of the samples as stored: an 8-bit recording
    // played soft wavers by a step where it is silent.
    hysteresis = std::max(step_, std::min(floor_ / 2, kMostHysteresisShare * peak_));
}

void TapeInput::Block(std::size_t at, std::size_t n) {
    double hysteresis = 0;
    Judge(pending_.data() + at, n, hysteresis);
    const int hi = static_cast<int>(std::min(32767.0, std::ceil(dc_ + hysteresis)));
    const int lo = static_cast<int>(std::max(-32768.0, std::floor(dc_ - hysteresis)));
    Scan(at, n, hi, lo);
}

void TapeInput::Scan(std::size_t at, std::size_t n, int hi, int lo) {
    const std::int16_t* y = pending_.data() + at;
    std::size_t base = 0;
    for (; base < n; base += 32) {
        std::uint32_t up = 0, down = 0;
        if (base + 32 <= n) {
            Masks(y + base, hi, lo, up, down);
        } else {
            for (std::size_t k = 0; base + k < n; ++k) {
                up |= static_cast<std::uint32_t>(y[base + k] > hi) << k;
                down |= static_cast<std::uint32_t>(y[base + k] < lo) << k;
            }
        }
        if (level_ != 0 && spans_.size() == 1) {
            Edges(at + base, up, down);
            continue;
        }
        // Each change of level is the first sample past the threshold on
        // the other side from the level held.
        std::uint64_t from = 0;
        while (true) {
            const std::uint64_t past = (level_ >= 0 ? down : 0) | (level_ <= 0 ? up : 0);
            const std::uint64_t ahead = past & ~((std::uint64_t{1} << from) - 1);
            if (ahead == 0) break;
            const auto k = static_cast<std::size_t>(std::countr_zero(ahead));
            const bool rises = (up >> k) & 1u;
            Edge(at + base + k);
            level_ = rises ? 1 : -1;
            from = k + 1;
        }
    }
}

void TapeInput::Edges(std::size_t at, std::uint32_t up, std::uint32_t down) {
    // One rate and a level known, as nearly always: the edges of 32
    // samples by turns from the two masks, the span's clock in locals.
    const Span& span = spans_.front();
    const double base = span.clock + static_cast<double>(at - span.first) * span.tstates;
    std::uint32_t other = level_ > 0 ? down : up, same = level_ > 0 ? up : down;
    bool high = level_ > 0;
    while (other != 0) {
        const int k = std::countr_zero(other);
        const double edge = base + k * span.tstates;
        pulses_.Add(edge - last_edge_, edge * (1 / kTStatesPerSecond), span.tstates);
        last_edge_ = edge;
        high = !high;
        // From here on the masks swap: only samples after k count.
        const std::uint32_t after = k == 31 ? 0 : ~((std::uint32_t{2} << k) - 1);
        const std::uint32_t next = same & after;
        same = other & after;
        other = next;
    }
    level_ = high ? 1 : -1;
}

void TapeInput::Edge(std::size_t index) {
    const Span& span = SpanAt(index);
    const double at = span.clock + static_cast<double>(index - span.first) * span.tstates;
    if (level_ != 0) {
        pulses_.Add(at - last_edge_, at * (1 / kTStatesPerSecond), span.tstates);
    } else {
        pulses_.StartAt(at * (1 / kTStatesPerSecond));
    }
    last_edge_ = at;
}

}  // namespace voc2tzx::check
