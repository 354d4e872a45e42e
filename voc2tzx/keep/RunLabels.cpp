#include "voc2tzx/keep/RunLabels.h"

#include <algorithm>

namespace voc2tzx::runlabels {

std::uint8_t CycleLength(std::uint8_t a, std::uint8_t b) {
    return (a & kMended) ? (b & kLength) : (a & kLength);
}

std::optional<DataRun> Bits(const std::vector<Pulse>& pulses, std::size_t from,
                            const std::vector<std::uint8_t>& labels, std::size_t offset,
                            std::size_t count, std::size_t step) {
    DataRun run;
    run.first = from + offset;
    run.pulses = count * step;
    run.single_pulse = step == 1;
    double sum[2] = {0, 0};
    int seen[2] = {0, 0};
    for (std::size_t k = offset; k < offset + run.pulses; ++k) {
        if (labels[k] & kMended) continue;
        sum[labels[k]] += pulses[from + k].length;
        ++seen[labels[k]];
    }
    if (seen[0] == 0 || seen[1] == 0) return std::nullopt;
    const double mean[2] = {sum[0] / seen[0], sum[1] / seen[1]};
    const std::uint8_t one = mean[1] > mean[0] ? 1 : 0;
    run.zero = mean[1 - one];
    run.one = mean[one];
    run.bits = static_cast<int>(count);
    run.bytes.assign((count + 7) / 8, 0);
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t k = offset + b * step;
        const std::uint8_t length =
            step == 2 ? CycleLength(labels[k], labels[k + 1]) : labels[k] & kLength;
        if (length == one) run.bytes[b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
    }
    return run;
}

bool HasBothLengths(const std::vector<std::uint8_t>& labels, std::size_t count) {
    count = std::min(count, labels.size());
    const auto end = labels.begin() + static_cast<std::ptrdiff_t>(count);
    const auto ones = static_cast<std::size_t>(
        std::count_if(labels.begin(), end, [](std::uint8_t l) { return (l & kLength) != 0; }));
    return std::min(ones, count - ones) * kLeastShare >= count;
}

}  // namespace voc2tzx::runlabels
