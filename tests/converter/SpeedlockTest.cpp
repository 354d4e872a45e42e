// The raw modes keep a record's bits exactly as they were on the tape.

#include <gtest/gtest.h>

#include "converter/ConverterFixture.h"

namespace {

using tapesynth::Bytes;

class SpeedlockTest : public testsupport::ConverterFixture {
protected:
    void SetUp() override {
        ConverterFixture::SetUp();
        options_.leader_pulses = 2048;
        options_.block_gap = 0.5;
        Synthesise("in.voc", {file_}, options_, tapesynth::Container::voc_type9, 16);
    }

    tapesynth::RenderOptions options_;
    tapesynth::CpcFile file_ = tapesynth::SampleProgram("LOADER", 300);
};

TEST_F(SpeedlockTest, FullCycleModeKeepsEveryBitAfterTheSync) {
    ASSERT_EQ(Convert({"/slock2", "/cpc", "in.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    EXPECT_EQ(RecordData(Image("out.cdt")), tapesynth::FirmwareRecords(file_));
    EXPECT_TRUE(ReportHas("Mode: Speedlock 2: raw full-cycle bits"));
    EXPECT_TRUE(ReportHas("raw record, full-cycle bits"));
    EXPECT_FALSE(ReportHas("segment 1"));
}

TEST_F(SpeedlockTest, TheFirstRecordsMayBeReadAsFirmwareRecords) {
    ASSERT_EQ(Convert({"/slock1", "1", "in.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas(" header "));
    EXPECT_TRUE(ReportHas(" raw "));
    EXPECT_EQ(RecordData(Image("out.cdt")), tapesynth::FirmwareRecords(file_));
}

TEST_F(SpeedlockTest, SkippedPulsesAreKeptAsTheyWere) {
    ASSERT_EQ(Convert({"/slock2", "/slskip", "4", "in.voc", "out.cdt"}), 0)
        << ReadFile("report.txt");
    const auto image = Image("out.cdt");
    ASSERT_TRUE(image.error.empty()) << image.error;
    // The lead-in, a pure tone, 4 pulses (the sync bit and the sync byte's
    // first bit), then the rest.
    ASSERT_GE(image.blocks.size(), 5u);
    EXPECT_EQ(image.blocks[1].id, 0x20);
    EXPECT_EQ(image.blocks[2].id, 0x12);
    EXPECT_EQ(image.blocks[3].id, 0x13);
    EXPECT_EQ(image.blocks[3].pulses.size(), 4u);
    EXPECT_EQ(image.blocks[4].id, 0x14);
    const Bytes header = tapesynth::FirmwareRecords(file_)[0];
    // The sync byte 0x2C lost its first bit (0) to the skip: 0x2C << 1 shifted through.
    const Bytes& data = image.blocks[4].data;
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], static_cast<std::uint8_t>((header[0] << 1) | (header[1] >> 7)));
}

TEST_F(SpeedlockTest, SinglePulseModeWritesEachBitAsOnePulse) {
    // A loader of the single-pulse kind: leader, sync, then one pulse a bit.
    tapesynth::RenderOptions options = options_;
    const Bytes bits{0xA5, 0x0F, 0x3C};
    auto out = tapesynth::OpenPcmFile("pulse.voc", tapesynth::Container::voc_type9, options.rate, 16);
    tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
    renderer.Silence(0.3);
    for (int i = 0; i < 2048; ++i) renderer.Pulse(renderer.OnePulse());
    renderer.Pulse(renderer.ZeroPulse());
    renderer.Pulse(renderer.ZeroPulse());
    for (std::uint8_t byte : bits) {
        for (int bit = 7; bit >= 0; --bit) {
            renderer.Pulse((byte >> bit) & 1 ? renderer.OnePulse() : renderer.ZeroPulse());
        }
    }
    // The pulse that runs into the silence has no closing edge to be measured by.
    renderer.Pulse(renderer.OnePulse());
    renderer.Silence(0.5);
    renderer.Flush();
    out->Close();

    ASSERT_EQ(Convert({"/slock4", "/cpc", "pulse.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    const auto image = Image("out.cdt");
    std::vector<int> pulses;
    for (const auto& block : image.blocks) {
        if (block.id == 0x13) pulses.insert(pulses.end(), block.pulses.begin(), block.pulses.end());
    }
    ASSERT_EQ(pulses.size(), 2 + 8 * bits.size()) << ReadFile("report.txt");
    const int middle = (pulses[0] + 2 * pulses[0]) / 2;  // between a zero and a one pulse
    for (std::size_t i = 0; i < 8 * bits.size(); ++i) {
        const bool one = bits[i / 8] & (0x80 >> (i % 8));
        EXPECT_EQ(pulses[2 + i] > middle, one) << "bit " << i;
    }
    EXPECT_TRUE(ReportHas("single-pulse bits"));
}

TEST_F(SpeedlockTest, StandardTimingsReplaceMeasuredOnesNearAStandardSpeed) {
    ASSERT_EQ(Convert({"/std", "5", "in.voc", "out.cdt"}), 0);
    for (const auto& block : Image("out.cdt").blocks) {
        if (block.id != 0x11) continue;
        EXPECT_EQ(block.pulses, (std::vector<int>{2333, 1167, 1167, 1167, 2333}));
    }
    ASSERT_EQ(Convert({"in.voc", "measured.cdt"}), 0);
    for (const auto& block : Image("measured.cdt").blocks) {
        if (block.id != 0x11) continue;
        EXPECT_NEAR(block.pulses[4], 2333 * 43478.0 / 44100 * 44100 / 43478, 40);
        EXPECT_NE(block.pulses, (std::vector<int>{2333, 1167, 1167, 1167, 2333}));
    }
}

}  // namespace
