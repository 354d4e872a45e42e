#include "voc2tzx/keep/PartText.h"

#include <cmath>
#include <cstdlib>

#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {
namespace {

// Past this many blocks a part is told in counts, to fit a report line.
constexpr std::size_t kMostBlocksTold = 5;
// Pulses between a tone and data, at most, that are called its sync.
constexpr std::size_t kMostSyncPulses = 4;

using Kind = KeptBlock::Kind;

long long Bits(const KeptBlock& b) {
    return b.bytes.empty() ? 0 : 8 * static_cast<long long>(b.bytes.size() - 1) + b.used_bits;
}

// As the CPC counts it: a zero and a one per two bits.
double Baud(const KeptBlock& b) {
    const double cycle = b.zero + b.one;
    if (cycle <= 0) return 0;
    return (b.single_pulse ? 2 : 1) * kTStatesPerSecond / cycle;
}

std::string Plural(long long count, const std::string& one, const std::string& many) {
    return Grouped(count) + " " + (count == 1 ? one : many);
}

std::string DataText(const KeptBlock& b) {
    const long long bits = Bits(b);
    std::string text =
        bits % 8 == 0 ? Plural(bits / 8, "byte", "bytes") : Plural(bits, "bit", "bits");
    text += " at " + Grouped(std::lround(Baud(b))) + " baud, bits by ";
    return text + (b.single_pulse ? "single pulses" : "full cycles");
}

bool IsSync(const std::vector<KeptBlock>& blocks, std::size_t k) {
    return k > 0 && k + 1 < blocks.size() && blocks[k - 1].kind == Kind::tone &&
           blocks[k + 1].kind == Kind::data && blocks[k].pulses.size() <= kMostSyncPulses;
}

std::string BlockText(const std::vector<KeptBlock>& blocks, std::size_t k) {
    const KeptBlock& b = blocks[k];
    switch (b.kind) {
        case Kind::tone:
            return "tone of " + Plural(b.count, "pulse", "pulses");
        case Kind::data:
            return DataText(b);
        case Kind::pulses:
            break;
    }
    return IsSync(blocks, k) ? "sync"
                             : Plural(static_cast<long long>(b.pulses.size()), "pulse", "pulses");
}

// "3 tones, 4 data runs, 1,200 bytes at 2,000 baud, 12 other pulses".
std::string Counted(const std::vector<KeptBlock>& blocks) {
    long long tones = 0, runs = 0, bits = 0, pulses = 0;
    const KeptBlock* first_data = nullptr;
    for (const KeptBlock& b : blocks) {
        if (b.kind == Kind::tone) ++tones;
        if (b.kind == Kind::pulses) pulses += static_cast<long long>(b.pulses.size());
        if (b.kind != Kind::data) continue;
        ++runs;
        bits += Bits(b);
        if (!first_data) first_data = &b;
    }
    std::string text = Plural(tones, "tone", "tones");
    if (first_data) {
        text += ", " + Plural(runs, "data run", "data runs") + " of " +
                Plural(bits / 8, "byte", "bytes") + " from " +
                Grouped(std::lround(Baud(*first_data))) + " baud";
    }
    return text + ", " + Plural(pulses, "other pulse", "other pulses");
}

}  // namespace

std::string Grouped(long long number) {
    std::string digits = std::to_string(std::llabs(number));
    for (auto at = static_cast<long long>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return number < 0 ? "-" + digits : digits;
}

std::string DescribeBlocks(const std::vector<KeptBlock>& blocks) {
    if (blocks.size() > kMostBlocksTold) return Counted(blocks);
    std::string text;
    for (std::size_t k = 0; k < blocks.size(); ++k) text += (k ? ", " : "") + BlockText(blocks, k);
    return text;
}

}  // namespace voc2tzx
