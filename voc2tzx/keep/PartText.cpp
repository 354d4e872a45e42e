#include "voc2tzx/keep/PartText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {
namespace {

// Past this many blocks a part is told in counts, to fit a report line.
constexpr std::size_t kMostBlocksTold = 5;
// Pulses between a tone and data, at most, that are called its sync.
constexpr std::size_t kMostSyncPulses = 4;
// Bytes enough for a checksum to tell: fewer match one by chance too often.
constexpr std::size_t kLeastCheckedBytes = 8;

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

// What the last of whole bytes is to the others, as loaders check them:
// their XOR, or their sum. Neither: no checksum that a loader commonly keeps.
std::string ChecksumText(const KeptBlock& b) {
    if (b.used_bits != 8 || b.bytes.size() < kLeastCheckedBytes) return "";
    std::uint8_t xor_of = 0, sum_of = 0;
    for (std::size_t i = 0; i + 1 < b.bytes.size(); ++i) {
        xor_of ^= b.bytes[i];
        sum_of = static_cast<std::uint8_t>(sum_of + b.bytes[i]);
    }
    if (b.bytes.back() == xor_of) return ", the last byte the XOR of the others";
    if (b.bytes.back() == sum_of) return ", the last byte the sum of the others";
    return ", no checksum found";
}

std::string DataText(const KeptBlock& b) {
    const long long bits = Bits(b);
    std::string text =
        bits % 8 == 0 ? Plural(bits / 8, "byte", "bytes") : Plural(bits, "bit", "bits");
    text += " at " + Grouped(std::lround(Baud(b))) + " baud, bits by ";
    return text + (b.single_pulse ? "single pulses" : "full cycles") + ChecksumText(b);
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

// "3 tones, 4 data runs: 1,200 bytes at 2,000 baud, 12 other pulses".
std::string Counted(const std::vector<KeptBlock>& blocks) {
    long long tones = 0, runs = 0, bits = 0, pulses = 0;
    double slowest = 0, fastest = 0;
    for (const KeptBlock& b : blocks) {
        if (b.kind == Kind::tone) ++tones;
        if (b.kind == Kind::pulses) pulses += static_cast<long long>(b.pulses.size());
        if (b.kind != Kind::data) continue;
        const double baud = Baud(b);
        slowest = runs == 0 ? baud : std::min(slowest, baud);
        fastest = runs == 0 ? baud : std::max(fastest, baud);
        ++runs;
        bits += Bits(b);
    }
    std::vector<std::string> words;
    if (tones > 0) words.push_back(Plural(tones, "tone", "tones"));
    if (runs > 0) {
        std::string speed = Grouped(std::lround(slowest));
        if (std::lround(fastest) != std::lround(slowest))
            speed += " to " + Grouped(std::lround(fastest));
        words.push_back(Plural(runs, "data run", "data runs") + ": " +
                        Plural(bits / 8, "byte", "bytes") + " at " + speed + " baud");
    }
    if (pulses > 0) words.push_back(Plural(pulses, "other pulse", "other pulses"));
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

}  // namespace

std::string Grouped(long long number) {
    const std::string digits = std::to_string(number < 0 ? -number : number);
    std::string text = number < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string DescribeBlocks(const std::vector<KeptBlock>& blocks) {
    if (blocks.size() > kMostBlocksTold) return Counted(blocks);
    std::string text;
    for (std::size_t k = 0; k < blocks.size(); ++k) text += (k ? ", " : "") + BlockText(blocks, k);
    return text;
}

}  // namespace voc2tzx
