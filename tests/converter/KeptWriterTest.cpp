// Kept parts as the TZX writer writes them: the block of each kind, the
// turbo block where a part is a tone, two syncs and data, the limits of the
// format's fields (255 pulses a sequence, 65,535 pulses a tone, 65,535 ms
// a pause) and where the pause goes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TzxFile.h"
#include "voc2tzx/tape/TzxWriter.h"

namespace {

using voc2tzx::KeptBlock;
using voc2tzx::KeptPart;

KeptBlock Tone(int pulse, int count) {
    KeptBlock b;
    b.kind = KeptBlock::Kind::tone;
    b.pulse = pulse;
    b.count = count;
    return b;
}
// The kind is left as KeptBlock sets it by default; the cases below need that default to be
// pulses, as they expect a 0x13 block.
KeptBlock Pulses(std::vector<std::uint16_t> pulses) {
    KeptBlock b;
    b.pulses = std::move(pulses);
    return b;
}
// `used` counts the bits that hold data in the last byte: three bytes with 5 used are 2 * 8 + 5 =
// 21 bits.
KeptBlock Data(int zero, int one, bool single, std::vector<std::uint8_t> bytes, int used = 8) {
    KeptBlock b;
    b.kind = KeptBlock::Kind::data;
    b.zero = zero;
    b.one = one;
    b.single_pulse = single;
    b.bytes = std::move(bytes);
    b.used_bits = used;
    return b;
}

// A block as expected: its id, timings (as TzxFile reads them), count,
// pause and bytes of data.
struct Block {
    int id;
    // What the lengths are depends on the id: tone, both syncs, zero and one for 0x11; the one
    // length for 0x12; each pulse in turn for 0x13; zero and one for 0x14 and 0x19.
    std::vector<int> pulses = {};
    // Pulses of the tone for 0x11 and 0x12, but bits of data for 0x19: three bytes with 3 used
    // give 19.
    int count = 0;
    int pause = 0;
    // Only the number of bytes is compared, not their values.
    std::size_t data = 0;
    // Stays 8 for blocks without data too, so the reader must report 8 for those.
    int used_bits = 8;
};

struct WriterCase {
    std::string name;
    KeptPart part;
    std::vector<Block> blocks;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

KeptPart Part(std::vector<KeptBlock> blocks, double pause_ms) {
    KeptPart part;
    part.blocks = std::move(blocks);
    part.pause_ms = pause_ms;
    return part;
}

const std::vector<std::uint8_t> kThree = {0xA5, 0x0F, 0xE0};

class KeptWriterTest : public ::testing::TestWithParam<WriterCase> {};

// Writes the part to memory, reads the image back and compares it block by block, so a case fails
// on a wrong split or order as well as on a wrong field.
TEST_P(KeptWriterTest, WritesTheBlocksOfAPart) {
    const WriterCase& c = GetParam();
    std::vector<std::uint8_t> image;
    int written = 0;
    {
        // The inner scope ends the writer before the image is read, so whatever it does on
        // destruction is in the image by then.
        voc2tzx::TzxWriter writer(image);
        writer.WritePart(c.part);
        written = writer.blocks();
        writer.Commit();
    }
    const testsupport::TzxFile file = testsupport::ReadTzx(image);
    ASSERT_TRUE(file.error.empty()) << file.error;
    // Must stop the test on a mismatch, as the loop indexes both lists by the same k.
    ASSERT_EQ(file.blocks.size(), c.blocks.size());
    EXPECT_EQ(written, static_cast<int>(c.blocks.size()));
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
        const auto& got = file.blocks[k];
        const Block& want = c.blocks[k];
        const std::string where = "block " + std::to_string(k);
        ASSERT_EQ(got.id, want.id) << where;
        EXPECT_EQ(got.pulses, want.pulses) << where;
        EXPECT_EQ(got.pilot_count, want.count) << where;
        EXPECT_EQ(got.pause, want.pause) << where;
        EXPECT_EQ(got.data.size(), want.data) << where;
        EXPECT_EQ(got.used_bits, want.used_bits) << where;
    }
}

// The splits fill each block before starting the next: 70,000 less 65,535 leaves 4,465, for a
// tone's pulses and a pause's milliseconds alike, and 600 pulses give 255, 255 and 90. A tone that
// needs two blocks rules out the turbo block, so its syncs and data get blocks of their own. The
// pause sits in the data block if that comes last, else in a 0x20 block; 120.4 ms becomes 120, and
// 0.3 ms becomes none.
INSTANTIATE_TEST_SUITE_P(
    Parts, KeptWriterTest,
    ::testing::Values(
        WriterCase{"ToneSyncsAndFullCyclesAreATurboBlock",
                   Part({Tone(2333, 400), Pulses({1300, 1500}), Data(1167, 2333, false, kThree, 5)},
                        120.4),
                   {{0x11, {2333, 1300, 1500, 1167, 2333}, 400, 120, 3, 5}}},
        WriterCase{
            "ALongPauseGoesOnInPauseBlocks",
            Part({Tone(2333, 400), Pulses({1300, 1500}), Data(1167, 2333, false, kThree)}, 70000),
            {{0x11, {2333, 1300, 1500, 1167, 2333}, 400, 65535, 3}, {0x20, {}, 0, 4465}}},
        WriterCase{"ATooLongToneIsSplit",
                   Part({Tone(700, 70000), Pulses({300, 400}), Data(389, 778, false, kThree)}, 10),
                   {{0x12, {700}, 65535},
                    {0x12, {700}, 4465},
                    {0x13, {300, 400}},
                    {0x14, {389, 778}, 0, 10, 3}}},
        WriterCase{"SinglePulsesAreGeneralisedData",
                   Part({Tone(1200, 256), Pulses({600}), Data(500, 1000, true, kThree, 3)}, 250),
                   {{0x12, {1200}, 256}, {0x13, {600}}, {0x19, {500, 1000}, 19, 250, 3, 3}}},
        WriterCase{"PulsesAreSplitAt255AndThePauseIsABlock",
                   Part({Pulses(std::vector<std::uint16_t>(600, 900))}, 300),
                   {{0x13, std::vector<int>(255, 900)},
                    {0x13, std::vector<int>(255, 900)},
                    {0x13, std::vector<int>(90, 900)},
                    {0x20, {}, 0, 300}}},
        WriterCase{"DataBeforePulsesHasNoPause",
                   Part({Data(583, 1167, false, kThree), Pulses({4000})}, 50),
                   {{0x14, {583, 1167}, 0, 0, 3}, {0x13, {4000}}, {0x20, {}, 0, 50}}},
        WriterCase{"NoPauseNoPauseBlock",
                   Part({Tone(1000, 64), Pulses({3000}), Tone(800, 64)}, 0.3),
                   {{0x12, {1000}, 64}, {0x13, {3000}}, {0x12, {800}, 64}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
