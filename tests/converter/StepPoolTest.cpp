// The scheduler the stages run on, and a conversion whose work fails while
// the stages are busy on other threads.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "converter/ConverterFixture.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/pipeline/StepPool.h"

namespace {

using voc2tzx::StepPool;

// Drives StepPool through repeated steps at several thread counts, then runs a whole conversion
// whose input throws partway. The pool tests let tasks and the calling thread share counters, and
// read the totals once Run has returned. The conversion test renders a program into 8-bit samples
// in memory, feeds them through a source that throws std::bad_alloc, and checks the status, the
// empty image and the report text. The widest thread count is at least four, even where
// hardware_concurrency returns 0.
const unsigned kAllCores = std::max(4u, std::thread::hardware_concurrency());

// Every task runs once a step, and only once the step before is done: each
// finds in its slot what the steps before left there.
TEST(StepPoolTest, RunsEveryTaskOnceAStepAndTheStepsInOrder) {
    for (const unsigned threads : {1u, 2u, 3u, kAllCores}) {
        for (const bool share : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + " threads" + (share ? "" : ", not shared"));
            StepPool pool(threads);
            // Plain ints suffice because task i alone touches slot i within a step; between steps
            // the slots rely on Run finishing every task before it returns.
            std::vector<int> slots(7, 0);
            std::atomic<int> step = 0;
            std::atomic<int> out_of_order = 0;
            std::vector<StepPool::Task> tasks;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                tasks.push_back([&, i] {
                    // Before step s, slot i must hold s * (i + 1): at step 3, slot 2 holds 9. A
                    // run skipped, doubled or overlapping an earlier step breaks the equality.
                    if (slots[i] != step * static_cast<int>(i + 1)) ++out_of_order;
                    slots[i] += static_cast<int>(i + 1);
                });
            }
            const std::thread::id caller = std::this_thread::get_id();
            int meanwhiles = 0;
            // The caller advances the step only between calls to Run, so all tasks of one step
            // read the same value.
            for (; step < 200; ++step) {
                pool.Run(tasks, [&] {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    ++meanwhiles;
                }, share);
            }
            EXPECT_EQ(meanwhiles, 200);
            EXPECT_EQ(out_of_order, 0);
            for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], 200 * static_cast<int>(i + 1));
        }
    }
}

// A failure, in a task or in what the caller does meanwhile, is thrown by
// Run once every task begun is done; the pool then runs the next step.
TEST(StepPoolTest, AFailureEndsTheStepCleanlyAndIsThrownToTheCaller) {
    for (const unsigned threads : {1u, 2u, kAllCores}) {
        for (const int failing : {-1, 0, 3}) {  // -1: meanwhile
            SCOPED_TRACE(std::to_string(threads) + " threads, failing " + std::to_string(failing));
            StepPool pool(threads);
            std::atomic<int> running = 0, ran = 0;
            std::vector<StepPool::Task> tasks;
            for (int i = 0; i < 6; ++i) {
                tasks.push_back([&, i] {
                    ++running;
                    // The sleep keeps other tasks in progress when one throws, so a Run that
                    // returned early would leave the running count above zero.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    --running;
                    ++ran;
                    if (i == failing) throw std::runtime_error("task");
                });
            }
            const auto meanwhile = [&] {
                if (failing == -1) throw std::runtime_error("meanwhile");
            };
            EXPECT_THROW(pool.Run(tasks, meanwhile), std::runtime_error);
            EXPECT_EQ(running, 0) << "a task still ran after Run returned";
            // Only a failure in the caller's own work must leave all six tasks run; after a
            // failing task the number is left open.
            if (failing == -1) {
                EXPECT_EQ(ran, 6);
            }
            ran = 0;
            const std::vector<StepPool::Task> fine(5, [&] { ++ran; });
            pool.Run(fine, nullptr);
            EXPECT_EQ(ran, 5);
        }
    }
}

// A recording whose reading fails for want of memory after some pieces,
// while the stages work on the pieces before on other threads.
class FailingSource : public voc2tzx::SampleSource {
public:
    FailingSource(std::vector<std::uint8_t> samples, std::size_t fail_at)
        : samples_(std::move(samples)), fail_at_(fail_at) {}
    bool NextPiece(voc2tzx::PcmPiece& piece) override {
        constexpr std::size_t kPiece = std::size_t{1} << 17;
        // Tested before the end of the samples and only between pieces: with a limit of 300000 and
        // enough samples, pieces at 0, 131072 and 262144 are delivered and the call at 393216
        // throws.
        if (at_ >= fail_at_) throw std::bad_alloc();
        if (at_ >= samples_.size()) return false;
        // The piece points into this object's vector, so the samples must stay unchanged while it
        // is in use. One byte is one frame in 8-bit mono, so the same offset counts both.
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
    tapesynth::RenderOptions options;
    options.rate = 44100;
    std::vector<std::uint8_t> samples;
    {
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            // Silence maps to 128 and 0.5 to 178; clamping comes before the cast because
            // converting an out-of-range float to an integer is undefined.
            for (const float x : s) samples.push_back(static_cast<std::uint8_t>(std::clamp(128 + x * 100, 0.0f, 255.0f)));
        });
        tapesynth::RenderFiles({tapesynth::SampleProgram("FAIL", 4000)}, renderer, options);
    }
    for (const unsigned cores : {1u, 2u, 3u, kAllCores}) {
        voc2tzx::Options o;
        o.input = "memory";
        o.output = "memory.cdt";
        o.cores = cores;
        std::vector<std::uint8_t> image;
        std::string text;
        voc2tzx::Report report(text);
        // The factory copies the samples for each source it makes, so every core count starts from
        // the full recording.
        const int status = voc2tzx::ConvertToMemory(
            o, [&] { return std::make_unique<FailingSource>(samples, samples.size() / 2); }, image, report);
        EXPECT_EQ(status, voc2tzx::kExitFailed) << "on " << cores << " cores\n" << text;
        EXPECT_TRUE(image.empty()) << "on " << cores << " cores";
        EXPECT_NE(text.find("Out of memory while converting 'memory'."), std::string::npos) << text;
    }
}

}  // namespace
