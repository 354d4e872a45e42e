// Recordings as the tools people use write them: our synthesiser's sound,
// written to WAV by our writer and turned into VOC by sox, sndfile-convert
// (libsndfile, as Audacity writes VOC) and ffmpeg, at lengths on both sides
// of the 16 MB a VOC block length can state. Each must give every sample of
// the WAV and the records of our own writer's VOC.

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "converter/ConverterFixture.h"
#include "support/HostTools.h"
#include "voc2tzx/input/SampleSource.h"

namespace {

using tapesynth::Container;

enum class Tool { sox, sndfile, ffmpeg };

struct Case {
    Tool tool;
    int bits;
    int channels;
    bool past_16_mb;
};

std::string ToolName(Tool tool) {
    switch (tool) {
        case Tool::sox: return "sox";
        case Tool::sndfile: return "sndfile-convert";
        case Tool::ffmpeg: return "ffmpeg";
    }
    return "";
}

std::string CaseName(const Case& c) {
    std::string name = c.tool == Tool::sox ? "Sox" : c.tool == Tool::sndfile ? "Sndfile" : "Ffmpeg";
    name += std::to_string(c.bits) + "Bit";
    name += c.channels == 1 ? "Mono" : "Stereo";
    name += c.past_16_mb ? "Past16MB" : "Short";
    return name;
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// The report line each writer's file earns, as measured with Debian's tools:
// sox and libsndfile keep a block length modulo 2^24, sox states type 9
// blocks (its 16-bit files) 8 bytes short, ffmpeg is exact.
std::string ExpectedNote(const Case& c) {
    if (c.tool == Tool::sox && c.bits == 16) return "sox stated its length 8 bytes short";
    if (c.tool != Tool::ffmpeg && c.past_16_mb) return "its length was stored modulo 16 MB";
    return "";
}

// Every sample a recording gives, folded into a count and a hash, so that
// files of many megabytes compare without being held whole.
struct SampleDigest {
    std::uint64_t count = 0;
    std::uint64_t hash = 14695981039346656037ull;
    bool operator==(const SampleDigest&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SampleDigest& d) {
    return os << d.count << " samples, hash " << d.hash;
}

SampleDigest Digest(const std::string& name) {
    SampleDigest digest;
    auto source = voc2tzx::OpenRecording(name);
    std::vector<float> samples;
    double rate = 0;
    while (source->Next(samples, rate)) {
        for (float s : samples) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &s, sizeof bits);
            digest.hash = (digest.hash ^ bits) * 1099511628211ull;
        }
        digest.count += samples.size();
    }
    return digest;
}

class WriterToolsTest : public testsupport::ConverterFixture,
                        public ::testing::WithParamInterface<Case> {
protected:
    // Writes the same sound to "in.wav" and "ours.voc": a file near the
    // start and, for the long case, one after the first 16 MB of samples.
    void Record(const Case& c) {
        tapesynth::RenderOptions options;
        options.rate = c.bits == 16 ? 22050 : 44100;  // keeps the long files at a few minutes
        options.leader_pulses = 2048;
        options.noise = 0.01;
        const Container ours = c.bits == 16 ? Container::voc_type9 : Container::voc_type1;
        auto wav = tapesynth::OpenPcmFile("in.wav", Container::wav, options.rate, c.bits, c.channels);
        auto voc = tapesynth::OpenPcmFile("ours.voc", ours, options.rate, c.bits, c.channels);
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            wav->Write(s);
            voc->Write(s);
        });
        renderer.Silence(options.lead_in);
        files_ = {tapesynth::SampleProgram("FIRST", 600)};
        if (c.past_16_mb) files_.push_back(tapesynth::SampleProgram("LAST", 600));
        for (std::size_t f = 0; f < files_.size(); ++f) {
            if (f > 0) {
                const double bytes_per_second = options.rate * c.bits / 8 * c.channels;
                renderer.Silence((1 << 24) / bytes_per_second + 5);
            }
            const auto records = tapesynth::FirmwareRecords(files_[f]);
            for (std::size_t i = 0; i < records.size(); ++i) {
                renderer.Record(records[i]);
                renderer.Silence(i % 2 == 0 ? options.record_gap : 0.5);
            }
        }
        renderer.Flush();
        wav->Close();
        voc->Close();
    }

    int WriteVoc(Tool tool, int bits) {
        using testsupport::RunProgram;
        using testsupport::ToolPath;
        switch (tool) {
            case Tool::sox: return RunProgram(ToolPath("sox"), {"in.wav", "tool.voc"});
            case Tool::sndfile:
                return RunProgram(ToolPath("sndfile-convert"), {"in.wav", "tool.voc"});
            case Tool::ffmpeg:
                // ffmpeg writes 16-bit VOC unless told the codec.
                return RunProgram(ToolPath("ffmpeg"),
                                  {"-nostdin", "-loglevel", "error", "-i", "in.wav", "-c:a",
                                   bits == 8 ? "pcm_u8" : "pcm_s16le", "-f", "voc", "tool.voc"});
        }
        return -1;
    }

    std::vector<tapesynth::Bytes> ExpectedRecords() const {
        std::vector<tapesynth::Bytes> all;
        for (const auto& file : files_) {
            for (auto& record : tapesynth::FirmwareRecords(file)) all.push_back(record);
        }
        return all;
    }

    std::vector<tapesynth::CpcFile> files_;
};

TEST_P(WriterToolsTest, GivesEverySampleAndTheRecordsOfOurOwnWritersFile) {
    const Case& c = GetParam();
    const std::string tool = ToolName(c.tool);
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    Record(c);
    ASSERT_EQ(WriteVoc(c.tool, c.bits), 0) << tool << " did not write the VOC file";
    if (c.past_16_mb) {
        ASSERT_GT(std::filesystem::file_size("tool.voc"), 1u << 24);
    }

    EXPECT_EQ(Digest("tool.voc"), Digest("in.wav"));

    ASSERT_EQ(Convert({"ours.voc", "ours.cdt"}), 0) << ReadFile("report.txt");
    const auto ours = RecordData(Image("ours.cdt"));
    ASSERT_EQ(ours, ExpectedRecords()) << ReadFile("report.txt");

    ASSERT_EQ(Convert({"tool.voc", "tool.cdt"}), 0) << ReadFile("report.txt");
    const auto image = Image("tool.cdt");
    ASSERT_TRUE(image.error.empty()) << image.error;
    EXPECT_EQ(RecordData(image), ours) << ReadFile("report.txt");
    const std::string note = ExpectedNote(c);
    if (note.empty()) {
        EXPECT_FALSE(ReportHas("is read to the end")) << ReadFile("report.txt");
    } else {
        // Offset 26 or, after sox's type 8 for 8-bit stereo, 34.
        EXPECT_TRUE(ReportHas("'tool.voc': the sound at offset ")) << ReadFile("report.txt");
        EXPECT_TRUE(ReportHas(" is read to the end: " + note + ".")) << ReadFile("report.txt");
        // With the input's lines, before the first record.
        const std::string report = ReadFile("report.txt");
        EXPECT_LT(report.find("'tool.voc': the sound at offset "), report.find("  1 ")) << report;
    }
    for (const auto& line : ReportLines()) EXPECT_LE(line.size(), voc2tzx::kReportLineChars) << line;
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Tool tool : {Tool::sox, Tool::sndfile, Tool::ffmpeg}) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                for (bool past : {false, true}) cases.push_back({tool, bits, channels, past});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, WriterToolsTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
