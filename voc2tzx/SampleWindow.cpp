#include "voc2tzx/SampleWindow.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voc2tzx {
namespace {

// Memory stays small at high rates too: 4 MB a window.
constexpr double kMostSamples = 2 * 1024 * 1024;

}  // namespace

void SampleWindow::Append(const std::vector<float>& samples, double rate, double at) {
    if (rate != rate_) {
        // A record read again lies within one rate.
        rate_ = rate;
        start_ = at;
        total_ = 0;
        ring_.assign(static_cast<std::size_t>(std::clamp(std::ceil(seconds_ * rate), 1.0, kMostSamples)), 0);
    }
    // In two runs, the second from the ring's start: a loop the compiler can vectorise.
    const std::size_t size = ring_.size();
    const float* x = samples.data();
    std::size_t n = samples.size();
    if (n > size) {
        x += n - size;
        total_ += static_cast<std::int64_t>(n - size);
        n = size;
    }
    while (n > 0) {
        const auto at = static_cast<std::size_t>(total_ % static_cast<std::int64_t>(size));
        const std::size_t run = std::min(n, size - at);
        std::int16_t* to = ring_.data() + at;
        std::size_t i = 0;
#if defined(__SSE2__)
        // Eight at a time; the pack saturates, so no sample wraps round.
        const __m128 scale = _mm_set1_ps(32767.0f);
        for (; i + 8 <= run; i += 8) {
            const __m128i a = _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(x + i), scale));
            const __m128i b = _mm_cvttps_epi32(_mm_mul_ps(_mm_loadu_ps(x + i + 4), scale));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(a, b));
        }
#endif
        for (; i < run; ++i) {
            to[i] = static_cast<std::int16_t>(std::clamp(x[i], -1.0f, 1.0f) * 32767.0f);
        }
        x += run;
        n -= run;
        total_ += static_cast<std::int64_t>(run);
    }
}

bool SampleWindow::Copy(double from, double to, std::vector<float>& out, double& rate,
                        double& first) const {
    if (rate_ <= 0) return false;
    const auto size = static_cast<std::int64_t>(ring_.size());
    const auto begin = std::max<std::int64_t>(0, static_cast<std::int64_t>((from - start_) * rate_));
    const auto end = std::min<std::int64_t>(total_, static_cast<std::int64_t>((to - start_) * rate_) + 1);
    if (begin >= end || begin < total_ - size || (from - start_) < 0) return false;
    out.resize(static_cast<std::size_t>(end - begin));
    for (std::int64_t i = begin; i < end; ++i) {
        out[static_cast<std::size_t>(i - begin)] = ring_[static_cast<std::size_t>(i % size)] / 32767.0f;
    }
    rate = rate_;
    first = start_ + static_cast<double>(begin) / rate_;
    return true;
}

}  // namespace voc2tzx
