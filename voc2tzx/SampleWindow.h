#pragma once
// The most recent samples of a recording, so that a damaged record can be
// read again from its own samples: a ring of fixed size, kept as 16-bit
// values, so memory stays flat whatever the recording's length.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voc2tzx {

class SampleWindow {
public:
    // Holds up to `seconds` of samples at the first rate it is given.
    explicit SampleWindow(double seconds) : seconds_(seconds) {}

    // `samples` at `rate`, the first of them `at` seconds from the start.
    void Append(const std::vector<float>& samples, double rate, double at);
    // Seconds at the end of what is held.
    double End() const { return rate_ > 0 ? start_ + static_cast<double>(total_) / rate_ : 0; }
    // The samples from `from` to `to` seconds, if all are still held.
    bool Copy(double from, double to, std::vector<float>& out, double& rate, double& first) const;

private:
    double seconds_;
    double rate_ = 0;
    double start_ = 0;      // seconds at sample 0 of this rate
    std::int64_t total_ = 0;  // samples appended at this rate
    std::vector<std::int16_t> ring_;
};

}  // namespace voc2tzx
