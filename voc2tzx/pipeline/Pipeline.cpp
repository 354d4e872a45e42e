#include "voc2tzx/pipeline/Pipeline.h"

#include <algorithm>

namespace voc2tzx {
namespace {

// A step whose pieces all have fewer frames (a recording that changes its
// rate every few samples) runs on this thread alone: waking the others
// would cost more than the work.
constexpr std::size_t kSharedFrames = std::size_t{1} << 16;

}  // namespace

Pipeline::Pipeline(const std::vector<std::unique_ptr<Reading>>& readings, SampleWindow& window,
                   const Schedule& schedule)
    : readings_(readings), window_(window), stages_(schedule.stages), slots_(schedule.stages),
      pool_(schedule.threads) {
    for (Slot& slot : slots_) {
        slot.levels.resize(readings.size());
        slot.pulses.resize(readings.size());
    }
}

void Pipeline::Push(const PcmPiece& piece, SampleWindow::Buffer buffer, const std::function<void()>& meanwhile) {
    const std::size_t step = pushed_;
    Slot& slot = SlotOf(step);
    slot.piece = piece;
    slot.buffer = std::move(buffer);
    slot.now = readings_.front()->Now();
    ++pushed_;
    Step(step, meanwhile);
}

void Pipeline::Finish() {
    for (std::size_t step = pushed_; step + 1 < pushed_ + stages_; ++step) Step(step, nullptr);
    for (const auto& reading : readings_) reading->Finish(window_);
}

void Pipeline::Step(std::size_t step, const std::function<void()>& meanwhile) {
    const unsigned last = stages_ - 1;
    if (InPipe(step, last)) {
        const Slot& decoded = SlotOf(step - last);
        window_.Append(decoded.piece, decoded.now, decoded.buffer);
        const PcmPiece& p = decoded.piece;
        const double seconds = p.rate > 0 ? static_cast<double>(p.frames) / p.rate : 0;
        for (const auto& reading : readings_) reading->AddRetrySeconds(seconds);
    }
    work_.clear();
    std::size_t most_frames = 0;
    for (unsigned stage = 0; stage < stages_; ++stage) {
        if (!InPipe(step, stage)) continue;
        Slot& slot = SlotOf(step - stage);
        most_frames = std::max(most_frames, slot.piece.frames);
        for (std::size_t r = 0; r < readings_.size(); ++r) work_.push_back({stage, r, &slot});
    }
    pool_.Run(work_.size(), [this](std::size_t i) { Work(work_[i]); }, meanwhile, most_frames >= kSharedFrames);
    // The window holds what it needs of the piece decoded.
    if (InPipe(step, last)) SlotOf(step - last).buffer.reset();
}

void Pipeline::Work(const StageWork& work) {
    Reading& reading = *readings_[work.reading];
    Slot& slot = *work.slot;
    EdgeDetector::LevelsList& levels = slot.levels[work.reading];
    std::vector<Pulse>& pulses = slot.pulses[work.reading];
    const bool split = stages_ > 1;
    const bool decodes = work.stage == stages_ - 1;
    if (work.stage == 0 && split) {
        reading.Levels(slot.piece, levels);
        return;
    }
    if (work.stage < 2) reading.Edges(slot.piece, levels, pulses);
    if (decodes) reading.Decode(pulses, window_);
}

}  // namespace voc2tzx
