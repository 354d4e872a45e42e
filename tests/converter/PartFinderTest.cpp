// Pulse streams of custom loaders' tapes, built pulse by pulse, to the
// parts and blocks the part finder makes of them: each part's blocks must
// play back the very pulses it spans, and the blocks be what a reader of
// the image would expect (tones, syncs, data with its bytes and timings).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "converter/KeptPulses.h"
#include "voc2tzx/keep/PartFinder.h"

namespace {

using keptpulses::Bytes;
using keptpulses::PulseStream;
using keptpulses::SomeBytes;
using Kind = voc2tzx::KeptBlock::Kind;

// One block as expected: a tone's pulses and length, a sequence's pulses,
// data's bits, zero and one (and its bytes, where given).
struct Want {
    Kind kind;
    int count = 0;
    double pulse = 0, one = 0;
    bool single = false;
    Bytes bytes = {};
};

Want Tone(int count, double pulse) { return {Kind::tone, count, pulse}; }
Want Pulses(int count) { return {Kind::pulses, count}; }
Want Data(const Bytes& bytes, double zero, double one, bool single, int bits = 0) {
    return {Kind::data, bits ? bits : static_cast<int>(8 * bytes.size()), zero, one, single, bytes};
}

struct PartsCase {
    std::string name;
    std::function<void(PulseStream&)> tape;
    std::vector<std::vector<Want>> parts;
    double jitter = 0;
    std::string what = {};  // of the first part, where given
    // The last part ends on the first half of a full cycle, whose second
    // half the silence after it holds: its blocks play that half too.
    bool ends_in_half_a_bit = false;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

const Bytes kGame = SomeBytes(200, 1);
const Bytes kLevel = SomeBytes(300, 2);
const Bytes kShort = SomeBytes(16, 3);

// 63 bytes and, in the last, their sum or their XOR.
Bytes Checked(bool sum) {
    Bytes bytes = SomeBytes(63, 5);
    std::uint8_t check = 0;
    for (const std::uint8_t b : bytes) {
        check = static_cast<std::uint8_t>(sum ? check + b : check ^ b);
    }
    bytes.push_back(check);
    return bytes;
}

// A tone, a sync pulse and `bytes` by single pulses of `zero` and `one`.
void SinglePulsePart(PulseStream& s, const Bytes& bytes, double zero, double one) {
    s.Tone(1200, 256);
    s.Pulse(600);
    s.Data(bytes, zero, one, true);
}

// A block's bytes, the last zero, so that its last bit is no one of the tone after it.
Bytes Ending(unsigned seed) {
    Bytes bytes = SomeBytes(64, 10 + seed);
    bytes.back() = 0x00;
    return bytes;
}

Bytes Inverted(Bytes bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
    return bytes;
}

// Tone, two sync pulses and 200 bytes by full cycles at 3,000 baud.
void Turbo(PulseStream& s) {
    s.Tone(778, 1000);
    s.Pulse(300);
    s.Pulse(450);
    s.Data(kGame, 389, 778, false);
    s.Pulse(1000);  // a marker
}

int BitsOf(const voc2tzx::KeptBlock& b) {
    return b.bytes.empty() ? 0 : static_cast<int>(8 * (b.bytes.size() - 1)) + b.used_bits;
}

void ExpectBlock(const voc2tzx::KeptBlock& got, const Want& want, const std::string& where) {
    ASSERT_EQ(got.kind, want.kind) << where;
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 0.03 * b; };
    switch (want.kind) {
        case Kind::tone:
            EXPECT_EQ(got.count, want.count) << where;
            EXPECT_TRUE(near(got.pulse, want.pulse)) << where << ": " << got.pulse;
            break;
        case Kind::pulses:
            EXPECT_EQ(static_cast<int>(got.pulses.size()), want.count) << where;
            break;
        case Kind::data:
            EXPECT_EQ(BitsOf(got), want.count) << where;
            EXPECT_EQ(got.single_pulse, want.single) << where;
            EXPECT_TRUE(near(got.zero, want.pulse) && near(got.one, want.one))
                << where << ": " << got.zero << " " << got.one;
            if (!want.bytes.empty()) {
                EXPECT_EQ(got.bytes, want.bytes) << where;
            }
            break;
    }
}

class KeptPartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(KeptPartsTest, PartsPlayTheirPulsesBack) {
    const PartsCase& c = GetParam();
    PulseStream stream(c.jitter);
    c.tape(stream);
    const auto& pulses = stream.pulses();
    const double end = stream.now() + 1.0;
    const auto parts = voc2tzx::FindParts(pulses, end, voc2tzx::DecodeSettings{});
    ASSERT_EQ(parts.size(), c.parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const auto& part = parts[p];
        const std::string where = "part " + std::to_string(p) + " (" + part.what + ")";
        ASSERT_EQ(part.blocks.size(), c.parts[p].size()) << where;
        for (std::size_t b = 0; b < part.blocks.size(); ++b) {
            ExpectBlock(part.blocks[b], c.parts[p][b], where + " block " + std::to_string(b));
        }
        // Played back: the pulses from its start to its end, each within 10 %.
        std::vector<double> spanned;
        for (const auto& pulse : pulses) {
            if (pulse.start >= part.start - 1e-9 && pulse.start < part.end - 1e-9)
                spanned.push_back(pulse.length);
        }
        std::vector<double> played = keptpulses::Played(part);
        if (c.ends_in_half_a_bit && p + 1 == parts.size()) {
            ASSERT_FALSE(played.empty());
            EXPECT_EQ(played.back(), played[played.size() - 2]) << where;
            played.pop_back();
        }
        ASSERT_EQ(played.size(), spanned.size()) << where;
        for (std::size_t i = 0; i < played.size(); ++i) {
            ASSERT_NEAR(played[i], spanned[i], 0.1 * spanned[i]) << where << " pulse " << i;
        }
        const double next = p + 1 < parts.size() ? parts[p + 1].start : end;
        EXPECT_NEAR(part.pause_ms, (next - part.end) * 1000, 0.5) << where;
    }
    if (!c.what.empty()) {
        EXPECT_EQ(parts.at(0).what, c.what);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KeptPartsTest,
    ::testing::Values(
        PartsCase{.name = "TurboAt3000",
                  .tape = Turbo,
                  .parts = {{Tone(1000, 778), Pulses(2), Data(kGame, 389, 778, false), Pulses(1)}},
                  .what = "tone of 1,000 pulses, sync, 200 bytes at 2,999 baud, bits by full "
                          "cycles, no checksum found, 1 pulse"},
        PartsCase{.name = "JitteredTurbo",
                  .tape = Turbo,
                  .parts = {{Tone(1000, 778), Pulses(2), Data(kGame, 389, 778, false), Pulses(1)}},
                  .jitter = 0.05},
        // A firmware-like record behind a leader too short for one: its
        // sync bit is told apart from its bytes.
        PartsCase{.name = "ShortFirmwareLeader",
                  .tape =
                      [](PulseStream& s) {
                          s.Tone(2333, 640);
                          s.Data({0x00}, 1167, 2333, false, 1);
                          s.Data(kShort, 1167, 2333, false);
                      },
                  .parts = {{Tone(640, 2333), Pulses(2), Data(kShort, 1167, 2333, false)}}},
        PartsCase{
            .name = "SinglePulses",
            .tape = [](PulseStream& s) { SinglePulsePart(s, kLevel, 500, 1000); },
            .parts = {{Tone(256, 1200), Pulses(1), Data(kLevel, 500, 1000, true)}},
            .what = "tone of 256 pulses, sync, 300 bytes at 4,667 baud, bits by single pulses, "
                    "no checksum found"},
        // A loader that reads a short pulse as a one: the long one is a one
        // here, so the bytes are inverted and play the same pulses.
        PartsCase{.name = "InvertedMeaning",
                  .tape = [](PulseStream& s) { SinglePulsePart(s, kLevel, 1000, 500); },
                  .parts = {{Tone(256, 1200), Pulses(1), Data(Inverted(kLevel), 500, 1000, true)}}},
        PartsCase{.name = "JitteredSinglePulses",
                  .tape = [](PulseStream& s) { SinglePulsePart(s, kLevel, 500, 1000); },
                  .parts = {{Tone(256, 1200), Pulses(1), Data(kLevel, 500, 1000, true)}},
                  .jitter = 0.05},
        PartsCase{.name = "ShortTonesWithMarkers",
                  .tape =
                      [](PulseStream& s) {
                          s.Tone(1000, 40);
                          s.Pulse(3000);
                          s.Pulse(250);
                          s.Tone(800, 48);
                          s.Pulse(2000);
                          s.Data(kShort, 600, 1200, false);
                          s.Pulse(4000);
                      },
                  .parts = {{Tone(40, 1000), Pulses(2), Tone(48, 800), Pulses(1),
                             Data(kShort, 600, 1200, false), Pulses(1)}},
                  .what = "2 tones, 1 data run: 16 bytes at 1,944 baud, 4 other pulses"},
        // A loader's checksum in the last byte, as most keep one, is named.
        PartsCase{.name = "XorInTheLastByte",
                  .tape = [](PulseStream& s) { SinglePulsePart(s, Checked(false), 500, 1000); },
                  .parts = {{Tone(256, 1200), Pulses(1), Data(Checked(false), 500, 1000, true)}},
                  .what = "tone of 256 pulses, sync, 64 bytes at 4,667 baud, bits by single "
                          "pulses, the last byte the XOR of the others"},
        PartsCase{.name = "SumInTheLastByte",
                  .tape = [](PulseStream& s) { SinglePulsePart(s, Checked(true), 500, 1000); },
                  .parts = {{Tone(256, 1200), Pulses(1), Data(Checked(true), 500, 1000, true)}},
                  .what = "tone of 256 pulses, sync, 64 bytes at 4,667 baud, bits by single "
                          "pulses, the last byte the sum of the others"},
        PartsCase{.name = "BitsNotWholeBytes",
                  .tape =
                      [](PulseStream& s) {
                          s.Tone(1500, 100);
                          s.Pulse(700);
                          s.Pulse(1300);
                          s.Data(kShort, 450, 900, true, 83);
                      },
                  .parts = {{Tone(100, 1500), Pulses(2), Data({}, 450, 900, true, 83)}},
                  .what = "tone of 100 pulses, sync, 83 bits at 5,185 baud, bits by single pulses"},
        PartsCase{.name = "LastBitRunsIntoSilence",
                  .tape =
                      [](PulseStream& s) {
                          s.Tone(2333, 640);
                          s.Data({0x00}, 1167, 2333, false, 1);
                          s.Data(kShort, 1167, 2333, false);
                          s.Pulse(2333);
                          s.Silence(1.0);
                      },
                  .parts = {{Tone(640, 2333), Pulses(2), Data({}, 1167, 2333, false, 129)}},
                  .ends_in_half_a_bit = true},
        PartsCase{.name = "DataWithoutATone",
                  .tape = [](PulseStream& s) { s.Data(SomeBytes(64, 4), 583, 1167, false); },
                  .parts = {{Data(SomeBytes(64, 4), 583, 1167, false)}}},
        PartsCase{.name = "PartsCutAtSilence",
                  .tape =
                      [](PulseStream& s) {
                          Turbo(s);
                          s.Silence(0.5);
                          SinglePulsePart(s, kLevel, 500, 1000);
                      },
                  .parts = {{Tone(1000, 778), Pulses(2), Data(kGame, 389, 778, false), Pulses(1)},
                            {Tone(256, 1200), Pulses(1), Data(kLevel, 500, 1000, true)}}},
        PartsCase{.name = "PartsCutAtAGap",
                  .tape =
                      [](PulseStream& s) {
                          Turbo(s);
                          s.Gap(0.02);
                          Turbo(s);
                      },
                  .parts = {{Tone(1000, 778), Pulses(2), Data(kGame, 389, 778, false), Pulses(1)},
                            {Tone(1000, 778), Pulses(2), Data(kGame, 389, 778, false), Pulses(1)}}},
        // Hiss around a part makes no part, and none of it is kept with it.
        PartsCase{.name = "HissAround",
                  .tape =
                      [](PulseStream& s) {
                          s.Hiss(3000);
                          Turbo(s);
                          s.Hiss(3000);
                      },
                  // Hiss at a silence's edge is not the tape's: the part
                  // starts at its tone. The marker after the data, a pulse
                  // of no rhythm before the hiss, is not told from it.
                  .parts = {{Tone(1000, 778), Pulses(2), Data(kGame, 389, 778, false)}}},
        // A tone's first pulses, off while the signal settles, then data
        // whose one is the tone's length: the tone is no run of ones.
        PartsCase{
            .name = "SettlingToneThenItsLengthAsOne",
            .tape =
                [](PulseStream& s) {
                    for (int i = 0; i < 3; ++i) {
                        s.Pulse(2800);
                        s.Pulse(1900);
                    }
                    s.Tone(2334, 300);
                    s.Pulse(1167);
                    s.Pulse(1167);
                    s.Data(kLevel, 1167, 2334, false);
                },
            .parts = {{Pulses(6), Tone(300, 2334), Pulses(2), Data(kLevel, 1167, 2334, false)}}},
        // Blocks back to back, each tone of the one's length: the data of
        // one block ends where the next one's tone begins.
        PartsCase{.name = "BlocksBackToBack",
                  .tape =
                      [](PulseStream& s) {
                          for (const Bytes& bytes : {Ending(1), Ending(2)}) {
                              s.Tone(778, 300);
                              s.Data({0x00}, 389, 778, false, 1);
                              s.Data(bytes, 389, 778, false);
                          }
                      },
                  .parts = {{Tone(300, 778), Pulses(2), Data(Ending(1), 389, 778, false),
                             Tone(300, 778), Pulses(2), Data(Ending(2), 389, 778, false)}}},
        PartsCase{.name = "CloseLengths",
                  .tape =
                      [](PulseStream& s) {
                          s.Tone(1200, 200);
                          s.Pulse(2500);
                          s.Data(kLevel, 600, 900, true);
                      },
                  .parts = {{Tone(200, 1200), Pulses(1), Data(kLevel, 600, 900, true)}},
                  .jitter = 0.04},
        PartsCase{.name = "Nothing", .tape = [](PulseStream&) {}, .parts = {}},
        PartsCase{.name = "HissOnly", .tape = [](PulseStream& s) { s.Hiss(20000); }, .parts = {}},
        PartsCase{.name = "LoneClick",
                  .tape =
                      [](PulseStream& s) {
                          s.Silence(0.3);
                          s.Pulse(200);
                          s.Pulse(5000);
                          s.Pulse(300);
                          s.Silence(0.3);
                      },
                  .parts = {}},
        // What follows a record's last bit: a few more trailer pulses and
        // a half one, then silence.
        PartsCase{.name = "TrailerTail",
                  .tape =
                      [](PulseStream& s) {
                          s.Tone(2333, 7);
                          s.Pulse(1100);
                          s.Silence(1.0);
                      },
                  .parts = {}}),
    [](const auto& info) { return info.param.name; });

// Data whose speed swings 15 % either way (a strong wow), with now and
// then a pulse that noise moved between the two lengths: the lengths are
// followed through it all, so that each moved pulse is read as the bit it
// is nearer to by the lengths as they stand there, not as they stood bits
// earlier, and the data goes on to its end.
TEST(KeptDriftTest, DataIsFollowedThroughItsDriftAndItsMovedPulses) {
    constexpr int kBits = 1200;
    Bytes bytes = SomeBytes(kBits / 8, 9);
    PulseStream stream;
    stream.Tone(1200, 256);
    stream.Pulse(350);  // a sync, no bit's length
    for (int b = 0; b < kBits; ++b) {
        const double speed = 1 + 0.15 * std::sin(2 * std::numbers::pi * b / 600);
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (b % 8));
        if (b % 300 == 150) {
            // Beyond 20 % of both, nearer a zero's length than a one's.
            bytes[b / 8] &= static_cast<std::uint8_t>(~bit);
            stream.Pulse(680 * speed);
        } else {
            stream.Pulse(((bytes[b / 8] & bit) ? 1000 : 500) * speed);
        }
    }
    stream.Silence(0.01);
    const auto parts =
        voc2tzx::FindParts(stream.pulses(), stream.now() + 1, voc2tzx::DecodeSettings{});
    ASSERT_EQ(parts.size(), 1u);
    const auto& blocks = parts[0].blocks;
    ASSERT_FALSE(blocks.empty());
    const voc2tzx::KeptBlock& data = blocks.back();
    ASSERT_EQ(data.kind, Kind::data);
    EXPECT_TRUE(data.single_pulse);
    EXPECT_EQ(BitsOf(data), kBits);
    EXPECT_EQ(data.bytes, bytes);
}

}  // namespace
