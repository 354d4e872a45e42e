// The VOC and WAV readers on small hand-made files.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "converter/VocBytes.h"
#include "support/TempWorkDir.h"
#include "voc2tzx/InputError.h"
#include "voc2tzx/SampleSource.h"

namespace {

using testsupport::VocBytes;

struct Piece {
    std::vector<float> samples;
    double rate;
};

std::vector<Piece> ReadAll(const std::string& name) {
    auto source = voc2tzx::OpenRecording(name);
    std::vector<Piece> pieces;
    std::vector<float> samples;
    double rate = 0;
    while (source->Next(samples, rate)) pieces.push_back({samples, rate});
    return pieces;
}

std::vector<float> Joined(const std::vector<Piece>& pieces) {
    std::vector<float> all;
    for (const auto& p : pieces) all.insert(all.end(), p.samples.begin(), p.samples.end());
    return all;
}

class ReaderTest : public testsupport::TempWorkDir {};

TEST_F(ReaderTest, EightBitSoundWithTheRateFromItsDivisor) {
    WriteFile("a.voc", VocBytes().Sound8({128, 255, 0}).Terminator().str());
    const auto pieces = ReadAll("a.voc");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].rate, 1000000.0 / 23, 1e-6);
    EXPECT_EQ(pieces[0].samples, (std::vector<float>{0.0f, 127 / 128.0f, -1.0f}));
}

TEST_F(ReaderTest, AMissingTerminatorIsAccepted) {
    WriteFile("a.voc", VocBytes().Sound8({128, 192}).str());
    EXPECT_EQ(Joined(ReadAll("a.voc")).size(), 2u);
}

TEST_F(ReaderTest, RepeatsPlayTheirBlocksCountPlusOneTimes) {
    WriteFile("a.voc", VocBytes()
                           .Block(6, {2, 0})
                           .Sound8({192})
                           .Block(7, {})
                           .Sound8({64})
                           .Terminator()
                           .str());
    EXPECT_EQ(Joined(ReadAll("a.voc")), (std::vector<float>{0.5f, 0.5f, 0.5f, -0.5f}));
}

TEST_F(ReaderTest, AnEndlessRepeatIsReadOnce) {
    WriteFile("a.voc", VocBytes().Block(6, {0xFF, 0xFF}).Sound8({192}).Block(7, {}).str());
    auto source = voc2tzx::OpenRecording("a.voc");
    std::vector<float> samples;
    double rate = 0;
    int pieces = 0;
    while (source->Next(samples, rate)) ++pieces;
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(source->TakeNotes().size(), 1u);
}

TEST_F(ReaderTest, SilenceMarkersAndTextsBetweenSounds) {
    WriteFile("a.voc", VocBytes()
                           .Sound8({255})
                           .Block(3, {99, 0, 156})  // 100 samples at 10 kHz
                           .Block(4, {1, 0})
                           .Block(5, {'h', 'i', 0})
                           .Sound8({0})
                           .Terminator()
                           .str());
    const auto pieces = ReadAll("a.voc");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].samples, std::vector<float>(100, 0.0f));
    EXPECT_DOUBLE_EQ(pieces[1].rate, 10000);
}

TEST_F(ReaderTest, ExtendedBlockGivesStereoWhichIsMixedToMono) {
    // 256,000,000 / (2 * (65536 - tc)) = 22054 Hz for tc = 59732.
    WriteFile("a.voc", VocBytes()
                           .Block(8, {0x54, 0xE9, 0, 1})
                           .Sound8({255, 1, 192, 192}, 0, 7)  // its own codec byte is ignored
                           .str());
    const auto pieces = ReadAll("a.voc");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].rate, 22053.76, 0.01);
    ASSERT_EQ(pieces[0].samples.size(), 2u);
    EXPECT_NEAR(pieces[0].samples[0], 0.0f, 1e-6);
    EXPECT_NEAR(pieces[0].samples[1], 0.5f, 1e-6);
}

TEST_F(ReaderTest, SixteenBitFramesMayContinueInTheNextBlock) {
    WriteFile("a.voc", VocBytes(0x0114)
                           .Sound9(48000, 16, 1, 4, {0x00, 0x40, 0x00})
                           .Block(2, {0xC0})
                           .Terminator()
                           .str());
    const auto all = Joined(ReadAll("a.voc"));
    EXPECT_EQ(all, (std::vector<float>{0.5f, -0.5f}));
}

TEST_F(ReaderTest, WavIsRecognisedByContentWhateverItsName) {
    std::string wav("RIFF\x2A\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0", 24);
    wav += std::string("\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data\x06\0\0\0", 20);
    wav += std::string("\x00\x40\x00\x40\x00\xC0", 6);
    WriteFile("recording.voc", wav);
    const auto pieces = ReadAll("recording.voc");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_DOUBLE_EQ(pieces[0].rate, 44100);
    // One whole stereo frame; the half frame at the end is dropped.
    EXPECT_EQ(pieces[0].samples, (std::vector<float>{0.5f}));
}

TEST_F(ReaderTest, DeeplyNestedRepeatsAreRefusedNotFollowedForEver) {
    VocBytes voc;
    for (int i = 0; i < 20; ++i) voc.Block(6, {0xFE, 0xFF});
    voc.Sound8({128});
    for (int i = 0; i < 20; ++i) voc.Block(7, {});
    WriteFile("a.voc", voc.str());
    EXPECT_THROW(ReadAll("a.voc"), voc2tzx::InputError);
}

}  // namespace
