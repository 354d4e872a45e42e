// The same samples read in pieces of different sizes give the same image:
// edges at the border between two pieces are placed as anywhere else.

#include <gtest/gtest.h>

#include "converter/ConverterFixture.h"
#include "converter/VocBytes.h"

namespace {

using tapesynth::Container;

class PiecesTest : public testsupport::ConverterFixture {};

TEST_F(PiecesTest, HowTheSamplesAreCutChangesNoByteOfTheImage) {
    // Slow edges (a 3 kHz low-pass) put zero crossings samples before the
    // swing that finds them, often in the piece before.
    tapesynth::RenderOptions options;
    options.rate = 22050;
    options.baud = 2000;
    options.bandwidth = 3000;
    options.noise = 0.02;
    options.leader_pulses = 2048;
    options.block_gap = 0.5;
    std::vector<float> samples;
    {
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            samples.insert(samples.end(), s.begin(), s.end());
        });
        tapesynth::RenderFiles({tapesynth::SampleProgram("PIECES", 5000)}, renderer, options);
    }
    struct Cut {
        std::string name;
        Container container;
        std::size_t block_bytes;  // 0: one block
    };
    const Cut cuts[] = {
        {"whole.voc", Container::voc_type9, 0},
        {"b1000.voc", Container::voc_type9, 1000},
        {"b333.voc", Container::voc_type9, 333},  // frames split between blocks
        {"b4097.voc", Container::voc_type9, 4097},
        {"b65536.voc", Container::voc_type9, 65536},
        {"in.wav", Container::wav, 0},
    };
    std::string first;
    for (const Cut& cut : cuts) {
        auto out = tapesynth::OpenPcmFile(cut.name, cut.container, options.rate, 16, 1,
                                          cut.block_bytes);
        out->Write(samples);
        out->Close();
        ASSERT_EQ(Convert({"/cpc", cut.name, cut.name + ".cdt"}), 0) << ReadFile("report.txt");
        EXPECT_TRUE(ReportHas("\"PIECES\" (BASIC): 3 of 3 blocks found, all good"))
            << cut.name << "\n" << ReadFile("report.txt");
        const std::string image = ReadFile(cut.name + ".cdt");
        if (first.empty()) {
            first = image;
        } else {
            EXPECT_TRUE(image == first) << cut.name << " differs from " << cuts[0].name;
        }
    }
}

// Where the first piece (of 1 MB, 24 s) ends, as seconds from the end of
// the pause between two files: inside the pause, exactly at its end (the
// second file's leader begins the second piece), or in that leader. The
// stages each piece passes through must carry what they were doing across.
struct PieceBorder {
    const char* name;
    double after_pause_end;
};

void PrintTo(const PieceBorder& b, std::ostream* os) { *os << b.name; }

class PieceBorderTest : public PiecesTest, public ::testing::WithParamInterface<PieceBorder> {};

TEST_P(PieceBorderTest, APauseAtAPieceBorderGivesBothFilesWhole) {
    tapesynth::RenderOptions options;
    options.rate = 44100;
    std::vector<float> program;
    {
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            program.insert(program.end(), s.begin(), s.end());
        });
        tapesynth::RenderFiles({tapesynth::SampleProgram("PAUSE", 600)}, renderer, options);
    }
    const auto piece_frames = static_cast<std::size_t>(1) << 20;
    const auto pause_end = static_cast<std::size_t>(static_cast<double>(piece_frames) -
                                                    GetParam().after_pause_end * options.rate);
    ASSERT_LT(program.size() + static_cast<std::size_t>(3 * options.rate), pause_end);
    std::vector<float> samples = program;
    samples.resize(pause_end, 0.0f);
    samples.insert(samples.end(), program.begin(), program.end());
    auto out = tapesynth::OpenPcmFile("pause.voc", Container::voc_type9, options.rate, 8, 1, 0);
    out->Write(samples);
    out->Close();
    ASSERT_EQ(Convert({"/cpc", "pause.voc", "pause.cdt"}), 0) << ReadFile("report.txt");
    std::size_t found = 0;
    for (const std::string& line : ReportLines()) {
        if (line.find("\"PAUSE\" (BASIC): 1 of 1 block found, all good") != std::string::npos) ++found;
    }
    EXPECT_EQ(found, 2u) << ReadFile("report.txt");
}

INSTANTIATE_TEST_SUITE_P(Table, PieceBorderTest,
                         ::testing::Values(PieceBorder{"InThePause", -3}, PieceBorder{"AtItsEnd", 0},
                                           PieceBorder{"InTheNextLeader", 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Silence in a new format each time, in chunks that go to the worker while
// this thread reads ahead: a chunk of the format before stays for whoever
// still reads it (sound blocks without a whole frame change the format and
// give no piece, so the chunks follow each other).
TEST_F(PiecesTest, SilenceInFormatAfterFormatGivesTheReferenceImage) {
    tapesynth::RenderOptions options;
    options.rate = 22050;
    Synthesise("tape.voc", {tapesynth::SampleProgram("QUIET", 600)}, options, Container::voc_type1, 8);
    const std::string tape = ReadFile("tape.voc");
    ASSERT_GT(tape.size(), 27u);
    testsupport::VocBytes voc;
    // The tape's blocks, without its terminator.
    voc.Raw(std::vector<std::uint8_t>(tape.begin() + 26, tape.end() - 1));
    const auto silence = [&voc] {
        for (int chunk = 0; chunk < 3; ++chunk) voc.Block(3, {0xFF, 0xFF, 211});  // 65,536 frames
    };
    silence();
    voc.Sound9(22050, 16, 1, 4, {0x00});  // 16-bit from here, half a frame
    silence();
    voc.Sound8({}, 211);  // 8-bit again, no frame
    silence();
    voc.Sound9(22050, 16, 1, 4, {0x00});
    silence();
    WriteFile("quiet.voc", voc.Terminator().str());
    ASSERT_EQ(Convert({"quiet.voc", "quiet.cdt"}), voc2tzx::kExitConverted) << ReadFile("report.txt");
}

}  // namespace
