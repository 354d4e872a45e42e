#include "tools/tapesynth/CustomLoaders.h"

#include <cmath>
#include <vector>

#include "tools/tapesynth/TapeSynth.h"

namespace tapesynth {
namespace {

constexpr int kHeaderGapMs = 50;
constexpr int kBlockGapMs = 1500;

int Zero(double baud) { return FirmwareTimings(baud).zero; }

void OtherSpeeds(TzxTape& tape) {
    // 3,000 baud, the tone at the one-bit's length, syncs like a zero-bit.
    tape.Turbo(FirmwareTimings(3000, 2000), GameBytes(2400, 1), 1000);
    // 3,600 baud behind a tone of its own length and a sync of two unequal pulses.
    TurboTimings fast = FirmwareTimings(3600, 1500);
    fast.pilot = 1200;
    fast.sync1 = 400;
    fast.sync2 = 450;
    tape.Turbo(fast, GameBytes(3000, 2), 1000, 5);
}

void SinglePulses(TzxTape& tape) {
    tape.Tone(1000, 1500);
    tape.Pulses({500, 500});
    tape.SinglePulseData(600, 1200, GameBytes(2400, 3));
    tape.Pause(800);
    tape.Tone(900, 800);
    tape.Pulses({450});
    tape.SinglePulseData(700, 1400, GameBytes(1000, 4), 3);
    tape.Pause(1000);
}

void OneIsShort(TzxTape& tape) {
    // Full cycles, the short one meaning 1.
    TurboTimings inverted = FirmwareTimings(2500, 1800);
    inverted.zero = 2 * Zero(2500);
    inverted.one = Zero(2500);
    tape.Turbo(inverted, GameBytes(2000, 5), 800);
    // Single pulses, the short one meaning 1.
    tape.Tone(1100, 1000);
    tape.Pulses({550, 550});
    tape.SinglePulseData(1300, 650, GameBytes(1200, 6));
    tape.Pause(1000);
}

void ShortBlocks(TzxTape& tape) {
    for (unsigned block = 0; block < 50; ++block) {
        // Back to back, with a breath of 20 ms after every tenth.
        tape.Turbo(FirmwareTimings(3000, 300), GameBytes(256, 100 + block),
                   block % 10 == 9 ? 20 : 0);
    }
    tape.Pause(1000);
}

void Markers(TzxTape& tape) {
    for (unsigned block = 0; block < 8; ++block) {
        tape.Turbo(FirmwareTimings(2500, 1000), GameBytes(512, 200 + block), 0);
        // A long marker after each block, a short-long pair after every other.
        if (block % 2 == 0) {
            tape.Pulses({5000});
        } else {
            tape.Pulses({700, 3000});
        }
    }
    tape.Pause(1000);
}

// 40 pulses of 400-3,500 T-states right behind a silence, before a short
// tone: a loader that times them tells its blocks apart. A sweep down, four
// steps of ten pulses, and a sweep up.
std::vector<int> Marker(unsigned kind) {
    std::vector<int> pulses;
    for (int k = 0; k < 40; ++k) {
        const double down = 3500 * std::pow(400.0 / 3500, k / 39.0);
        if (kind == 0) {
            pulses.push_back(static_cast<int>(std::lround(down)));
        } else if (kind == 1) {
            pulses.push_back(
                std::vector<int>{3500, 2000, 1000, 400}[static_cast<std::size_t>(k / 10)]);
        } else {
            pulses.push_back(static_cast<int>(std::lround(3500 * 400 / down)));
        }
    }
    return pulses;
}

void LongMarkers(TzxTape& tape) {
    for (unsigned block = 0; block < 3; ++block) {
        tape.Pulses(Marker(block));
        TurboTimings timings = FirmwareTimings(1500, 200);
        timings.pilot = 2000;
        timings.sync1 = 600;
        timings.sync2 = 750;
        tape.Turbo(timings, GameBytes(600, 300 + block), 1000);
    }
}

void NoChecksumOddSync(TzxTape& tape) {
    // A sync of a short and a very long pulse, nothing like a zero-bit.
    TurboTimings odd = FirmwareTimings(2800, 1200);
    odd.pilot = 1000;
    odd.sync1 = 300;
    odd.sync2 = 1800;
    tape.Turbo(odd, GameBytes(2000, 7), 900, 6);
    // A tone, a sync of three pulses, and pure data.
    tape.Tone(1300, 1200);
    tape.Pulses({2600, 650, 650});
    tape.PureData(Zero(2200), 2 * Zero(2200), GameBytes(1500, 8), 1000);
}

void ShortLeaders(TzxTape& tape) { WriteFirmwareFile(tape, "SHORTLDR", 3000, 2000, 640); }

void FirmwareOnly(TzxTape& tape) {
    WriteFirmwareFile(tape, "FIRST", 2500, 1000);
    WriteFirmwareFile(tape, "SECOND", 3000, 2000);
}

const std::vector<LoaderFamily> kFamilies = {
    {"other_speeds", "3,000 and 3,600 baud, other tones and syncs, no CRC", false, OtherSpeeds},
    {"single_pulses", "bits read by single pulses, tone and sync blocks", false, SinglePulses},
    {"one_is_short", "the short pulse meaning 1, by full cycles and by single pulses", false,
     OneIsShort},
    {"short_blocks", "50 blocks of 256 bytes behind 300-pulse tones, little or no pause", false,
     ShortBlocks},
    {"markers", "single marker pulses between blocks", false, Markers},
    {"long_markers", "a marker of 40 pulses of 400-3,500 T-states before each short tone", false,
     LongMarkers},
    {"odd_sync", "bytes with no CRC, syncs unlike a zero-bit, pure data", false, NoChecksumOddSync},
    {"short_leaders", "a firmware file whose leaders have 640 pulses", false, ShortLeaders},
    {"firmware", "firmware records only", true, FirmwareOnly},
};

}  // namespace

const std::vector<LoaderFamily>& LoaderFamilies() { return kFamilies; }

const LoaderFamily* FindLoaderFamily(const std::string& name) {
    for (const LoaderFamily& family : kFamilies) {
        if (family.name == name) return &family;
    }
    return nullptr;
}

TzxTape FamilyTape(const LoaderFamily& family) {
    TzxTape tape;
    tape.Text("Reelmate test tape: " + family.name);
    // A second of silence first, as a mastered tape begins.
    tape.Pause(1000);
    // Every custom family starts as a real game does: a loader of 600 bytes at 1000 baud.
    if (!family.firmware_only) WriteFirmwareFile(tape, "LOADER", 600, 1000);
    family.write(tape);
    return tape;
}

TzxTape FirmwareTape(double minutes) {
    TzxTape tape;
    tape.Text("Reelmate test tape: firmware records only");
    tape.Pause(1000);
    while (tape.Seconds() < minutes * 60) FirmwareOnly(tape);
    return tape;
}

TzxTape CustomPartsTape(double minutes) {
    TzxTape tape;
    tape.Text("Reelmate test tape: custom parts only");
    tape.Pause(1000);
    while (tape.Seconds() < minutes * 60) {
        for (const LoaderFamily& family : kFamilies) {
            if (!family.firmware_only && family.name != "short_leaders") family.write(tape);
        }
    }
    return tape;
}

TzxBytes GameBytes(std::size_t size, unsigned seed) {
    TzxBytes bytes(size);
    std::uint32_t state = 2463534242u ^ (seed * 2654435761u);
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void WriteFirmwareFile(TzxTape& tape, const std::string& name, std::size_t size, double baud,
                       int pilot_count) {
    CpcFile file;
    file.name = name;
    file.type = 2;
    file.load = 0x4000;
    file.entry = 0x4000;
    file.data = GameBytes(size, static_cast<unsigned>(name.size() * 977 + size));
    const auto records = FirmwareRecords(file);
    for (std::size_t i = 0; i < records.size(); ++i) {
        tape.Turbo(FirmwareTimings(baud, pilot_count), records[i],
                   i % 2 == 0 ? kHeaderGapMs : kBlockGapMs);
    }
}

}  // namespace tapesynth
