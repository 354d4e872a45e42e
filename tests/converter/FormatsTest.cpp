// One tape rendered by tape2wav, written in every format the converter
// reads by sox, ffmpeg and sndfile-convert (CSW by our own writer), in the
// folder scripts/make-format-files.sh fills before these tests: each file
// gives the 16-bit WAV's samples within its format's quantisation, and the
// same image.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "converter/ConverterFixture.h"
#include "voc2tzx/input/SampleSource.h"

namespace {

// How near a file's samples stay to the 16-bit WAV's.
enum class Kept { steps, sign, sign_off_the_edges };

struct Row {
    std::string file;
    Kept kept = Kept::steps;
    int within = 0;  // 16-bit steps
};

// A lossy codec rings at a square wave's edges: the samples this near one
// may take the other sign.
constexpr std::size_t kRingingSamples = 3;

bool Near(const Row& row, const std::vector<float>& wav, const std::vector<float>& samples,
          std::size_t i) {
    switch (row.kept) {
        case Kept::steps:
            return std::fabs(samples[i] - wav[i]) * 32768 <= static_cast<float>(row.within);
        case Kept::sign:
            return (samples[i] >= 0) == (wav[i] >= 0);
        case Kept::sign_off_the_edges:
            break;
    }
    if ((samples[i] >= 0) == (wav[i] >= 0)) return true;
    const std::size_t from = i < kRingingSamples ? 0 : i - kRingingSamples;
    for (std::size_t j = from; j + 1 < wav.size() && j < i + kRingingSamples; ++j) {
        if ((wav[j] >= 0) != (wav[j + 1] >= 0)) return true;
    }
    return false;
}

std::vector<float> Samples(const std::string& name) {
    auto source = voc2tzx::OpenRecording(name);
    std::vector<float> all, piece;
    double rate = 0;
    while (source->Next(piece, rate)) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

class FormatsTest : public testsupport::ConverterFixture {
  protected:
    void SetUp() override {
        // Made whole before the working directory moves (under wine, to another drive).
        folder_ = std::filesystem::absolute(REELMATE_FORMAT_FILES);
        ConverterFixture::SetUp();
        std::ifstream table(folder_ / "table.txt");
        ASSERT_TRUE(table) << "no " << (folder_ / "table.txt")
                           << ": scripts/make-format-files.sh writes it";
        std::string file, within;
        while (table >> file >> within) {
            if (within == "sign") {
                rows_.push_back({file, Kept::sign});
            } else if (within == "lossy") {
                rows_.push_back({file, Kept::sign_off_the_edges});
            } else {
                rows_.push_back({file, Kept::steps, std::stoi(within)});
            }
        }
        ASSERT_GE(rows_.size(), 20u);
    }

    std::string Path(const std::string& file) const { return (folder_ / file).string(); }

    std::filesystem::path folder_;
    std::vector<Row> rows_;
};

TEST_F(FormatsTest, EveryFileGivesTheSamplesOfThe16BitWav) {
    const std::vector<float> wav = Samples(Path("tape.wav"));
    ASSERT_GT(wav.size(), 100000u);
    for (const Row& row : rows_) {
        SCOPED_TRACE(row.file);
        std::vector<float> samples;
        ASSERT_NO_THROW(samples = Samples(Path(row.file)));
        ASSERT_EQ(samples.size(), wav.size());
        std::size_t off = 0, first = 0;
        for (std::size_t i = 0; i < wav.size(); ++i) {
            if (!Near(row, wav, samples, i) && off++ == 0) first = i;
        }
        EXPECT_EQ(off, 0u) << "samples off, the first at " << first << ": " << samples[first]
                           << " for " << wav[first];
    }
}

TEST_F(FormatsTest, EveryFileGivesTheImageOfThe16BitWav) {
    ASSERT_EQ(Convert({Path("tape.wav"), "wav.cdt"}), voc2tzx::kExitConverted)
        << ReadFile("report.txt");
    ASSERT_EQ(Convert({"/std", "100", Path("tape.wav"), "wav-std.cdt"}), voc2tzx::kExitConverted);
    const std::string image = ReadFile("wav.cdt");
    const auto records = RecordData(Image("wav.cdt"));
    ASSERT_EQ(records.size(), 2u);
    for (const Row& row : rows_) {
        SCOPED_TRACE(row.file);
        ASSERT_EQ(Convert({Path(row.file), "out.cdt"}), voc2tzx::kExitConverted)
            << ReadFile("report.txt");
        if (row.kept != Kept::sign_off_the_edges) {
            EXPECT_TRUE(ReadFile("out.cdt") == image) << "the image differs";
            continue;
        }
        // A lossy codec moves an edge by a fraction of a sample, so measured
        // timings may move by a few T-states; the records and the standard
        // timings may not.
        EXPECT_EQ(RecordData(Image("out.cdt")), records);
        ASSERT_EQ(Convert({"/std", "100", Path(row.file), "std.cdt"}), voc2tzx::kExitConverted);
        EXPECT_TRUE(ReadFile("std.cdt") == ReadFile("wav-std.cdt"))
            << "the image with /std 100 differs";
    }
}

}  // namespace
