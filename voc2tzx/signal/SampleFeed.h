#pragma once
// What takes a reading's samples piece by piece: as floats between -1 and
// 1, or as stored (8- or 16-bit values, or the sum of two channels). Every
// stored value is exactly one float, so both give the same results: the
// floats are the reference, the stored values the fast way.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voc2tzx {

class SampleFeed {
  public:
    virtual ~SampleFeed() = default;
    virtual void Feed(const float* samples, std::size_t n, double rate) = 0;
    void Feed(const std::vector<float>& samples, double rate) { Feed(samples.data(), samples.size(), rate); }
    // 8-bit unsigned samples: (b - 128) / 128.
    virtual void Feed(const std::uint8_t* samples, std::size_t n, double rate) = 0;
    // Signed values: v / scale, where scale is a power of two.
    virtual void Feed(const std::int16_t* samples, std::size_t n, double rate, int scale) = 0;
    // 32-bit values no larger than 2^24 either way (sums of two 16-bit samples).
    virtual void Feed(const std::int32_t* samples, std::size_t n, double rate, int scale) = 0;
    // After the last piece.
    virtual void Finish() = 0;
    // Seconds at the end of what has been fed.
    virtual double Now() const = 0;
};

}  // namespace voc2tzx
