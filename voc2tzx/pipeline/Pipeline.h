#pragma once
// The pieces of a recording through every reading's stages. Each step
// takes the next piece into the first stage and moves the pieces in the
// pipe on by one stage; the stages of a step run side by side, on the
// threads the schedule gives, and hand on what they made only at the
// step's end. So each stage sees the pieces in order, and every schedule
// gives what one thread running the stages one after another gives.
//
// The sample window, which every reading reads its damaged records again
// from, takes a piece only between steps, once every reading has decoded
// the one before: each decoding sees it as it would on one thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/pipeline/Reading.h"
#include "voc2tzx/pipeline/Schedule.h"
#include "voc2tzx/pipeline/StepPool.h"
#include "voc2tzx/recover/SampleWindow.h"
#include "voc2tzx/signal/EdgeDetector.h"

namespace voc2tzx {

class Pipeline {
public:
    Pipeline(const std::vector<std::unique_ptr<Reading>>& readings, SampleWindow& window,
             const Schedule& schedule);

    // The next piece, its bytes in `buffer`, which the pipe holds while the
    // piece is in it: one step, and `meanwhile` on this thread.
    void Push(const PcmPiece& piece, SampleWindow::Buffer buffer, const std::function<void()>& meanwhile);
    // The pieces still in the pipe through its last stages; then every
    // reading's last pulses and records.
    void Finish();

private:
    // A piece in the pipe, and what its stages made of it for each reading.
    struct Slot {
        PcmPiece piece;
        SampleWindow::Buffer buffer;
        double now = 0;  // seconds at its first frame
        std::vector<EdgeDetector::LevelsList> levels;
        std::vector<std::vector<Pulse>> pulses;
    };
    Slot& SlotOf(std::size_t piece) { return slots_[piece % slots_.size()]; }
    bool InPipe(std::size_t step, unsigned stage) const { return step >= stage && step - stage < pushed_; }
    void Step(std::size_t step, const std::function<void()>& meanwhile);
    // A reading's work of one stage on the piece that stage has.
    struct StageWork {
        unsigned stage;
        std::size_t reading;
        Slot* slot;
    };
    void Work(const StageWork& work);

    const std::vector<std::unique_ptr<Reading>>& readings_;
    SampleWindow& window_;
    unsigned stages_;
    std::vector<Slot> slots_;
    std::size_t pushed_ = 0;
    std::vector<StageWork> work_;  // of the step running
    StepPool pool_;  // last: its threads go first
};

}  // namespace voc2tzx
