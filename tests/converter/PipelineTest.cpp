// The pipeline's threads when something fails: in the caller's reading of
// the recording while the stages work on other threads, or in a stage on
// one of them. Either ends the conversion cleanly, with the failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "converter/ConverterFixture.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/pipeline/Pipeline.h"
#include "voc2tzx/pipeline/Reading.h"
#include "voc2tzx/pipeline/Schedule.h"
#include "voc2tzx/recover/SampleWindow.h"

namespace {

const unsigned kAllCores = std::max(4u, std::thread::hardware_concurrency());

// An hour's first seconds of tape, as 8-bit mono samples.
std::vector<std::uint8_t> TapeSamples() {
    tapesynth::RenderOptions options;
    options.rate = 44100;
    std::vector<std::uint8_t> samples;
    tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
        for (const float x : s)
            samples.push_back(static_cast<std::uint8_t>(std::clamp(128 + x * 100, 0.0f, 255.0f)));
    });
    tapesynth::RenderFiles({tapesynth::SampleProgram("FAIL", 4000)}, renderer, options);
    return samples;
}

// A recording whose reading fails for want of memory after some pieces,
// while the stages work on the pieces before on other threads.
class FailingSource : public voc2tzx::SampleSource {
  public:
    FailingSource(std::vector<std::uint8_t> samples, std::size_t fail_at)
        : samples_(std::move(samples)), fail_at_(fail_at) {}
    bool NextPiece(voc2tzx::PcmPiece& piece) override {
        constexpr std::size_t kPiece = std::size_t{1} << 17;
        if (at_ >= fail_at_) throw std::bad_alloc();
        if (at_ >= samples_.size()) return false;
        piece.bytes = samples_.data() + at_;
        piece.frames = std::min(kPiece, samples_.size() - at_);
        piece.format = voc2tzx::PcmFormat{8, 1};
        piece.rate = 44100;
        at_ += piece.frames;
        return true;
    }
    std::string Description() const override { return "samples in memory, 44100 Hz, 8-bit mono"; }

  private:
    std::vector<std::uint8_t> samples_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

class FailingConversionTest : public testsupport::ConverterFixture {};

TEST_F(FailingConversionTest, AFailureWhileTheStagesWorkEndsTheConversionWithNoImage) {
    const std::vector<std::uint8_t> samples = TapeSamples();
    for (const unsigned cores : {1u, 2u, 3u, kAllCores}) {
        voc2tzx::Options o;
        o.input = "memory";
        o.output = "memory.cdt";
        o.cores = cores;
        std::vector<std::uint8_t> image;
        std::string text;
        voc2tzx::Report report(text);
        const int status = voc2tzx::ConvertToMemory(
            o, [&] { return std::make_unique<FailingSource>(samples, samples.size() / 2); }, image,
            report);
        EXPECT_EQ(status, voc2tzx::kExitFailed) << "on " << cores << " cores\n" << text;
        EXPECT_TRUE(image.empty()) << "on " << cores << " cores";
        EXPECT_NE(text.find("Out of memory while converting 'memory'."), std::string::npos) << text;
    }
}

// A stage that throws on one of the pool's threads (here the taking of the
// records, after a few pieces): the caller gets the failure at its next
// push or at the end, with every piece before it decoded, and the threads
// end.
TEST(PipelineTest, AStageThatThrowsEndsThePipeCleanly) {
    const std::vector<std::uint8_t> samples = TapeSamples();
    const voc2tzx::DecodeSettings settings;
    for (const unsigned cores : {1u, 2u, 3u, kAllCores}) {
        for (const std::size_t readings : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(cores) + " cores, " + std::to_string(readings) +
                         " readings");
            const voc2tzx::Schedule schedule = voc2tzx::ScheduleFor(cores, readings);
            std::vector<std::unique_ptr<voc2tzx::Reading>> pipe_readings;
            for (std::size_t c = 0; c < readings; ++c) {
                pipe_readings.push_back(std::make_unique<voc2tzx::Reading>(
                    static_cast<int>(c), settings, false, schedule.stages > 1));
            }
            // As stereo, each frame twice. The samples outlive the pipe, whose
            // threads may still read them until it is gone.
            std::vector<std::uint8_t> frames;
            for (const std::uint8_t s : samples)
                frames.insert(frames.end(), readings == 1 ? 1 : 2, s);
            voc2tzx::SampleWindow window(40);
            std::size_t settled = 0;
            voc2tzx::Pipeline pipeline(pipe_readings, window, schedule, [&](std::size_t) {
                if (++settled == 3) throw std::runtime_error("settling");
            });
            const voc2tzx::PcmFormat format{8, readings == 1 ? 1 : 2};
            const std::size_t piece_frames = std::size_t{1} << 16;
            bool thrown = false;
            try {
                for (std::size_t at = 0; at < samples.size(); at += piece_frames) {
                    voc2tzx::PcmPiece piece;
                    piece.bytes = frames.data() + at * format.FrameBytes();
                    piece.frames = std::min(piece_frames, samples.size() - at);
                    piece.format = format;
                    piece.rate = 44100;
                    pipeline.Push(piece, nullptr, nullptr);
                }
                pipeline.Finish();
            } catch (const std::runtime_error& error) {
                thrown = std::strcmp(error.what(), "settling") == 0;
            }
            EXPECT_TRUE(thrown);
            EXPECT_EQ(settled, 3u) << "a piece was settled after the failure";
        }
    }
}

}  // namespace

namespace {

// A recording of a few pieces starts no thread, whatever the cores; one
// past 65,536 frames starts the pool; both end with the records of the
// caller alone.
TEST(PipelineTest, OnlyARecordingWorthThemStartsThreads) {
    const std::vector<std::uint8_t> samples = TapeSamples();
    ASSERT_GT(samples.size(), std::size_t{1} << 17);
    const voc2tzx::DecodeSettings settings;
    struct Case {
        std::size_t frames;
        bool threads;
    };
    for (const Case c : {Case{4096, false}, Case{65535, false}, Case{samples.size(), true}}) {
        std::vector<std::size_t> records;
        for (const unsigned cores : {1u, kAllCores}) {
            SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(cores) + " cores");
            const voc2tzx::Schedule schedule = voc2tzx::ScheduleFor(cores, 1);
            voc2tzx::HelperThreads pool(schedule.threads + schedule.keep_threads, schedule.keep_threads);
            std::vector<std::unique_ptr<voc2tzx::Reading>> readings;
            readings.push_back(std::make_unique<voc2tzx::Reading>(0, settings, false, schedule.stages > 1,
                                                                  schedule.keep_threads > 0 ? &pool : nullptr,
                                                                  schedule));
            voc2tzx::SampleWindow window(40);
            std::size_t taken = 0;
            {
                voc2tzx::Pipeline pipeline(readings, window, schedule, {}, &pool);
                // Pieces of 4096 frames, as a short file's reader gives them.
                for (std::size_t at = 0; at < c.frames; at += 4096) {
                    voc2tzx::PcmPiece piece;
                    piece.bytes = samples.data() + at;
                    piece.frames = std::min<std::size_t>(4096, c.frames - at);
                    piece.format = voc2tzx::PcmFormat{8, 1};
                    piece.rate = 44100;
                    pipeline.Push(piece, nullptr, nullptr);
                }
                pipeline.Finish();
                taken = readings.front()->Done().size();
            }
            EXPECT_EQ(pool.size() > 0, c.threads && cores > 1);
            records.push_back(taken);
        }
        EXPECT_EQ(records.front(), records.back());
    }
}

}  // namespace
