/*
 * Turns a run's labels into bytes and timings. Bits packs label 1 as a set bit and sums both
 * lengths in one pass, then inverts the bytes if label 0 proves the longer length. HasBothLengths
 * turns down labels nearly all of one length.
 */
#include "voc2tzx/keep/RunLabels.h"

#include <algorithm>
#include <span>

namespace voc2tzx::runlabels {

std::uint8_t CycleLength(std::uint8_t a, std::uint8_t b) {
    return (a & kMended) ? (b & kLength) : (a & kLength);
}

std::optional<DataRun> Bits(std::span<const Pulse> pulses, std::size_t from,
                            const std::vector<std::uint8_t>& labels, std::size_t offset,
                            std::size_t count, std::size_t step) {
    DataRun run;
    run.first = from + offset;
    run.pulses = count * step;
    run.single_pulse = step == 1;
    run.bits = static_cast<int>(count);
    run.bytes.assign((count + 7) / 8, 0);
    // One pass: the bits as set where the length is the second, and the
    // sums of each length; which length is a one is known at the end.
    double sum[2] = {0, 0};
    int seen[2] = {0, 0};
    const Pulse* at = pulses.data() + run.first;
    const std::uint8_t* label = labels.data() + offset;
    const auto add = [&](std::uint8_t l, double length) {
        // A mended label is 2 or 3, which would index past the end of sum and seen.
        if (l & kMended) return;
        sum[l] += length;
        ++seen[l];
    };
    for (std::size_t b = 0; b < count; ++b, at += step, label += step) {
        add(label[0], at[0].length);
        std::uint8_t length = label[0] & kLength;
        if (step == 2) {
            add(label[1], at[1].length);
            length = CycleLength(label[0], label[1]);
        }
        // Most significant bit first: bit 10 goes into byte 1, shifted left by 5.
        run.bytes[b / 8] |= static_cast<std::uint8_t>(length << (7 - b % 8));
    }
    // A length with only mended pulses has no mean, and dividing by its count would be by zero.
    if (seen[0] == 0 || seen[1] == 0) return std::nullopt;
    const double mean[2] = {sum[0] / seen[0], sum[1] / seen[1]};
    const bool second_is_one = mean[1] > mean[0];
    run.zero = second_is_one ? mean[0] : mean[1];
    run.one = second_is_one ? mean[1] : mean[0];
    if (!second_is_one) {
        for (std::uint8_t& byte : run.bytes) byte = static_cast<std::uint8_t>(~byte);
        // Inverting also set the unused low bits: with 10 bits, the last byte keeps only its top
        // two.
        if (count % 8 != 0) run.bytes.back() &= static_cast<std::uint8_t>(0xFF << (8 - count % 8));
    }
    return run;
}

bool HasBothLengths(const std::vector<std::uint8_t>& labels, std::size_t count) {
    count = std::min(count, labels.size());
    const auto end = labels.begin() + static_cast<std::ptrdiff_t>(count);
    const auto ones = static_cast<std::size_t>(
        std::count_if(labels.begin(), end, [](std::uint8_t l) { return (l & kLength) != 0; }));
    // Of 160 labels the rarer length needs 10, as 9 * 16 is only 144; no labels at all pass.
    return std::min(ones, count - ones) * kLeastShare >= count;
}

}  // namespace voc2tzx::runlabels
